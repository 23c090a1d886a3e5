"""Host integration: tracing and recording the bridge operations, choosing
the bridge library and the unit, listing the attached devices, and how the
library waits for answers."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, Union

from . import _checks
from ._core import _Core
from ._library import DEVICE_DETAILS_VISITOR, DEVICE_VISITOR, NO_TRACE_HANDLER, TRACE_HANDLER
from .enums import TraceDirection

PathLike = Union[str, "os.PathLike[str]"]
TraceCallback = Callable[[TraceDirection, bytes, int], None]
# Which of several units: its place among the attached units (0 the first) or
# its link name, the bridge's name for where it is attached.
UnitChoice = Union[int, str]
LINK_NAME_MAX = 260
UNIT_SERIAL = "2025"


@dataclass(frozen=True)
class Device:
    """An attached bridge device: its index, serial string, whether it is a unit
    (serial "2025"), its link name and description (empty when the bridge does
    not tell), its place among the units (None for other devices), and whether
    it is the unit chosen, the one the library opens."""

    index: int
    serial: str
    is_unit: bool
    link: str = ""
    description: str = ""
    ordinal: Optional[int] = None
    chosen: bool = False

    def to_json(self) -> Dict[str, Any]:
        """The fields under the names of ``solvic --json devices``."""
        return {"index": self.index, "serial": self.serial, "unit": self.is_unit,
                "ordinal": self.ordinal, "link": self.link, "description": self.description,
                "chosen": self.chosen}


class _Host(_Core):
    """What the host sets up around the requests."""

    _trace_handler: Optional[Any]
    _bridge_chosen: bool
    _recording: bool

    def trace(self, callback: Optional[TraceCallback]) -> None:
        """From now on ``callback(direction, data, bridge_status)`` sees every open,
        write, read and close of the bridge, right after the bridge returns;
        None stops the trace. The callback must not call back into the library;
        an exception it raises comes out of the call being traced."""
        if callback is None:
            self._call("solvicSetTraceHandler", NO_TRACE_HANDLER, None, check=False)
            self._trace_handler = None
            return

        user = callback

        def on_trace(_context: Any, direction: int, data: Any, length: int, status: int) -> None:
            payload = ctypes.string_at(data, length) if data and length else b""
            try:
                kind: Any = TraceDirection(direction)
            except ValueError:
                kind = direction
            inside, self._in_callback = self._in_callback, True
            try:
                user(kind, payload, status)
            except BaseException as error:  # comes out of the traced call
                if self._callback_error is None:
                    self._callback_error = error
            finally:
                self._in_callback = inside

        handler = TRACE_HANDLER(on_trace)
        self._call("solvicSetTraceHandler", handler, None, check=False)
        self._trace_handler = handler  # the library holds the pointer: keep it alive

    def record(self, path: Optional[PathLike]) -> None:
        """Records every bridge operation from now on to the capture file at
        ``path`` (solvicRecordTo(), docs/capture.md); None stops recording.
        Recording also stops when this Solvic is closed. Raises SolvicError
        when the file cannot be created."""
        encoded = None if path is None else os.fspath(path).encode("utf-8")
        self._call("solvicRecordTo", encoded)
        self._recording = path is not None

    def use_bridge_library(self, path: Optional[PathLike]) -> None:
        """Loads the bridge library from ``path`` and uses it from now on
        (solvicUseBridgeLibrary()); None goes back to the default search. Raises
        SolvicError when it cannot be loaded, or while a connection is held."""
        encoded = None if path is None else os.fsencode(os.fspath(path))
        self._call("solvicUseBridgeLibrary", encoded)
        self._bridge_chosen = path is not None

    def list_devices(self, details: bool = True) -> List[Device]:
        """The attached bridge devices with their serial strings, link names and
        descriptions, the units numbered and the chosen one marked
        (solvicListDeviceDetails()). With ``details=False`` only the serial
        strings and the chosen mark (solvicListDevices()). Opens nothing."""
        devices: List[Device] = []

        def text(value: Optional[bytes]) -> str:
            return (value or b"").decode("utf-8", "replace")

        def visit(_context: Any, details: Any) -> None:
            d = details.contents
            ordinal = int(d.unit_ordinal)
            devices.append(Device(int(d.index), text(d.serial), ordinal >= 0, text(d.link),
                                  text(d.description), ordinal if ordinal >= 0 else None,
                                  bool(d.is_chosen)))

        def visit_serial(_context: Any, index: int, serial: Optional[bytes], chosen: bool) -> None:
            devices.append(Device(int(index), text(serial), text(serial) == UNIT_SERIAL,
                                  chosen=bool(chosen)))

        if details:
            self._call("solvicListDeviceDetails", DEVICE_DETAILS_VISITOR(visit), None)
        else:
            self._call("solvicListDevices", DEVICE_VISITOR(visit_serial), None)
        return devices

    def select_unit(self, unit: UnitChoice) -> None:
        """Which of several units the library opens from now on: an int is its
        place among the attached units (0 the first, the default), a str its link
        name, which survives a replug into the same port (solvicSelectUnit(),
        solvicSelectUnitByLink()). SolvicError while the connection is open or
        held; the earlier choice then stays."""
        _check_unit_choice(unit)
        if isinstance(unit, str):
            self._call("solvicSelectUnitByLink", unit.encode("utf-8"))
        else:
            self._call("solvicSelectUnit", unit)

    def library_version(self) -> str:
        """The Solvic library's own version, "MAJOR.MINOR.PATCH" (not the firmware's)."""
        return bytes(self._call("solvicLibraryVersion", check=False) or b"").decode("ascii", "replace")

    def set_answer_wait(self, poll_interval_us: int) -> None:
        """How the answer wait polls the bridge: 0 queries back to back; any other
        value lets it sleep, learning how long each request takes and sleeping at
        most that many microseconds at a time once an answer is late
        (solvicSetAnswerWait())."""
        self._call("solvicSetAnswerWait", _checks.integer("poll_interval_us", poll_interval_us, 0, 2**32 - 1))


def _check_unit_choice(unit: Any) -> None:
    if isinstance(unit, bool) or not isinstance(unit, (int, str)):
        raise TypeError(f"unit must be an int or a link name, not {type(unit).__name__}")
    if isinstance(unit, int):
        _checks.integer("unit", unit, 0, 2**32 - 1)
    elif not unit or len(unit.encode("utf-8")) > LINK_NAME_MAX or "\0" in unit:
        raise ValueError(f"a link name is 1 to {LINK_NAME_MAX} bytes without NUL")
