"""The virtual unit's control functions, for tests that make the unit misbehave.

A :class:`VirtualUnit` is what ``Solvic(virtual=True).unit`` gives: the control
functions of the very drop-in bridge library that the Solvic library talks to.
Requests are counted from 0 in the order in which the unit receives them;
``requests_from_now=0`` is the next request.
"""

from __future__ import annotations

import ctypes
from pathlib import Path
from typing import List, NamedTuple, Optional, Sequence, Union

from . import _checks
from ._core import logger
from .enums import AnswerFault, BridgeOperation, Failure, Parameter
from .errors import SolvicError

# The status an injected bridge failure returns unless told otherwise.
INJECTED_FAILURE_STATUS = 0x7E


class Injection(NamedTuple):
    """One entry of the unit's injection log: the command code and the payload as sent."""

    command: int
    payload: bytes


class ReplayOutcome(NamedTuple):
    """How a replay stands: ``kind`` 0 when it matched to the capture's end, 1
    after a call that did not match the capture, 2 after a call beyond its
    end, 3 when the capture could not be read, 4 while it matches but
    recorded operations are left (at the program's end a failure too);
    ``text`` the drop-in's report; ``remaining`` the recorded operations not
    made yet (0 after a faithful replay to the end)."""

    kind: int
    text: str
    remaining: int


class VirtualUnit:
    """Controls the virtual unit behind the drop-in at ``path``."""

    def __init__(self, control: ctypes.CDLL, path: Path) -> None:
        self._control = control
        self.path = path

    def reset(self) -> None:
        """Back to power-on: settings and EDIDs, devices and latency from the
        environment, no faults, every handle closed, no requests counted.
        Like :meth:`unplug` and :meth:`plug`, raises SolvicError when the
        state file could not keep it."""
        self._control.solvicVirtualReset()
        self._kept("solvicVirtualReset", refused_too=True)

    def unplug(self) -> None:
        """Unplugs the unit: every handle open on it is dead from now on."""
        self._control.solvicVirtualUnplug()
        self._kept("solvicVirtualUnplug")

    def plug(self) -> None:
        """Plugs the unit back in (handles that died stay dead)."""
        self._control.solvicVirtualPlug()
        self._kept("solvicVirtualPlug")

    def _kept(self, operation: str, refused_too: bool = False) -> None:
        """Raises SolvicError when the change just made did not reach the
        state file (SOLVIC_VIRTUAL_STATE): a full disk, a read-only file, or
        (after a reset) a file that is no state and is left as it is."""
        text = ctypes.create_string_buffer(1024)
        kind = int(self._control.solvicVirtualStateProblem(text, len(text)))
        if kind == 2 or (refused_too and kind == 1):
            kept = text.value.decode("utf-8", "replace")
            logger.error("%s", kept, extra={"failure": Failure.NONE})
            raise SolvicError(operation, Failure.NONE, "the unit took it, but " + kept)

    @property
    def plugged(self) -> bool:
        """Whether the unit is plugged in."""
        return bool(self._control.solvicVirtualPlugged())

    @property
    def unit_count(self) -> int:
        """How many units the drop-in presents, numbered from 0, each with the
        link name "virtual:K"."""
        return int(self._control.solvicVirtualUnitCount())

    def set_unit_count(self, units: int) -> None:
        """Keeps units 0 to units-1 and adds fresh ones at the end of the device
        list; closes every handle. ValueError outside 1 to 8."""
        if not self._control.solvicVirtualSetUnitCount(_checks.integer("units", units, 1, 8)):
            raise ValueError("the drop-in did not take the number of units")

    def unplug_unit(self, unit: int) -> None:
        """Unplugs unit ``unit`` alone (the methods without a unit act on unit 0)."""
        if not self._control.solvicVirtualUnplugUnit(_count("unit", unit)):
            raise ValueError(f"there is no unit {unit}")

    def plug_unit(self, unit: int) -> None:
        """Plugs unit ``unit`` back in."""
        if not self._control.solvicVirtualPlugUnit(_count("unit", unit)):
            raise ValueError(f"there is no unit {unit}")

    def unit_parameter(self, unit: int, parameter_id: int) -> int:
        """Setting ``parameter_id`` of unit ``unit`` as that unit keeps it."""
        value = self._control.solvicVirtualUnitParameter(_count("unit", unit),
                                                         _checks.byte("parameter_id", parameter_id))
        if value < 0:
            raise ValueError(f"no unit {unit}, or no setting {parameter_id:#04x}")
        return int(value)

    def arrange_devices(self, serials: Sequence[str]) -> None:
        """The attached bridge devices by serial string, in index order; the first
        "2025" is the unit. Closes every handle. ValueError for a list the unit
        does not take (at most 16 entries of 1 to 64 characters, no commas)."""
        for serial in serials:
            if not isinstance(serial, str):
                raise TypeError(f"serials must be strings, not {type(serial).__name__}")
            if "," in serial or not serial.isascii():
                raise ValueError(f"serial {serial!r} must be ASCII without commas")
        if not self._control.solvicVirtualArrangeDevices(",".join(serials).encode("ascii")):
            raise ValueError(f"the virtual unit does not take the device list {list(serials)!r}")

    def unplug_at_request(self, requests_from_now: int) -> None:
        """Unplugs the unit as that request arrives: its write fails."""
        self._control.solvicVirtualUnplugAtRequest(_count("requests_from_now", requests_from_now))

    def set_latency_ms(self, latency_ms: int) -> None:
        """The time from a request to its answer, in milliseconds (0 to 60000)."""
        self._control.solvicVirtualSetLatencyMs(_checks.integer("latency_ms", latency_ms, 0, 60000))

    def fail_next(
        self,
        operation: Union[BridgeOperation, int],
        times: int = 1,
        status: int = INJECTED_FAILURE_STATUS,
    ) -> None:
        """The next ``times`` calls of the bridge ``operation`` fail with ``status``
        and have no effect (a failed write never reaches the unit)."""
        ordinal = _checks.integer("operation", operation, 1, 12)
        if ordinal not in BridgeOperation._value2member_map_:
            raise ValueError(f"no bridge operation has the ordinal {ordinal}")
        code = _checks.integer("status", status, -(2**31), 2**31 - 1)
        self._control.solvicVirtualFailNext(ordinal, _count("times", times), code)

    def fault_answer(
        self, requests_from_now: int, fault: Union[AnswerFault, int], short_length: int = 0
    ) -> None:
        """The answer to that request is lost, cut to ``short_length`` bytes or
        arrives with a wrong echo byte, as ``fault`` says."""
        kind = _checks.integer("fault", fault, 1, 3)
        self._control.solvicVirtualFaultAnswer(
            _count("requests_from_now", requests_from_now), kind, _count("short_length", short_length)
        )

    def clear_faults(self) -> None:
        """Drops every planned fault."""
        self._control.solvicVirtualClearFaults()

    @property
    def request_count(self) -> int:
        """Requests the unit has received since loading or the last reset."""
        return int(self._control.solvicVirtualRequestCount())

    @property
    def open_handles(self) -> int:
        """Bridge handles open right now."""
        return int(self._control.solvicVirtualOpenHandles())

    def parameter(self, parameter_id: Union[Parameter, int]) -> Optional[int]:
        """The unit's value of a setting by its parameter id, None for an id it does not know."""
        value = self._control.solvicVirtualParameter(_checks.byte("parameter_id", parameter_id))
        return None if value < 0 else int(value)

    def injections(self) -> List[Injection]:
        """The injection log, oldest first: every acknowledged info-frame and CEC message."""
        entries = []
        for index in range(self._control.solvicVirtualInjectionCount()):
            command = ctypes.c_uint8()
            size = 64
            while True:
                payload = (ctypes.c_uint8 * size)()
                length = self._control.solvicVirtualInjection(index, ctypes.byref(command), payload, size)
                if length <= size:
                    break
                size = length
            entries.append(Injection(command.value, bytes(payload[:length])))
        return entries

    def replay(self, path: Optional[Union[str, Path]], paced: bool = False) -> None:
        """From now on the drop-in answers from the capture at ``path`` instead of
        the unit's model, as fast as asked or (``paced``) at the capture's pace;
        None goes back to the model. ValueError when the capture cannot be
        read, with the line of its first error."""
        encoded = None if path is None else str(path).encode("utf-8")
        if not self._control.solvicVirtualReplay(encoded, 1 if paced else 0):
            raise ValueError(self.replay_outcome.text)

    @property
    def replay_outcome(self) -> ReplayOutcome:
        """How the replay stands (see :class:`ReplayOutcome`)."""
        text = ctypes.create_string_buffer(4096)
        kind = int(self._control.solvicVirtualReplayOutcome(text, len(text)))
        remaining = int(self._control.solvicVirtualReplayRemaining())
        return ReplayOutcome(kind, text.value.decode("utf-8", "replace"), remaining)


def _count(name: str, value: object) -> int:
    return _checks.integer(name, value, 0, 2**32 - 1)
