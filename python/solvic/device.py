"""The :class:`Solvic` connection object: one method per export of the library."""

from __future__ import annotations

import atexit
import ctypes
import os
import threading
import types
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, Union

from . import _checks
from ._core import _call_lock
from ._library import (
    DEVICE_DETAILS_VISITOR,
    DEVICE_VISITOR,
    MESSAGE_HANDLER,
    NO_MESSAGE_HANDLER,
    NO_TRACE_HANDLER,
    TRACE_HANDLER,
    find_virtual,
    load_library,
    load_virtual_control,
)
from ._readings import _Readings
from ._sending import ScalerEntry, _Sending
from ._settings import _Settings
from .enums import TraceDirection
from .errors import AlreadyOpenError
from .virtual import VirtualUnit

# Importable from here as they were when the whole class lived in this module.
from ._core import logger
from ._readings import (
    AUDIO_STATUS_SIZE,
    AVI_INFOFRAME_SIZE,
    EDID_SIZE,
    INFOFRAME_SIZE,
    STATUS_SIZE,
    VERSION_SIZE,
)
from ._sending import (
    AVI_INFOFRAME_PAYLOAD_MAX,
    CEC_MESSAGE_SIZES,
    INFOFRAME_PAYLOAD_MAX,
    OSD_TEXT_MAX,
)

__all__ = ["Solvic", "Device", "ScalerEntry", "TraceCallback", "UnitChoice", "devices"]

PathLike = Union[str, "os.PathLike[str]"]
TraceCallback = Callable[[TraceDirection, bytes, int], None]
# Which of several units: its place among the attached units (0 the first) or
# its link name, the bridge's name for where it is attached.
UnitChoice = Union[int, str]
LINK_NAME_MAX = 260
UNIT_SERIAL = "2025"

# The library has one process-wide connection: one live Solvic.
_live_lock = threading.Lock()
_live: Optional[Solvic] = None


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


class Solvic(_Settings, _Readings, _Sending):
    """The unit, through the Solvic library: a method for every export.

    ``library`` is the path of libsolvic (else ``SOLVIC_LIBRARY``, beside the
    package, then the loader's search for ``libsolvic.so.1`` or ``solvic.dll``).
    ``bridge`` is the path of the bridge library to use instead of the default
    search; ``virtual=True`` uses the virtual unit's drop-in instead (from
    ``SOLVIC_VIRTUAL_LIBRARY``, else beside the loaded library as installed or
    built) and offers its controls as :attr:`unit`.

    Every call that the library answers with false raises :class:`SolvicError`.
    Each call opens the unit and closes it again; ``with Solvic() as s:`` holds
    one connection (``usbOpen``) for the whole block and closes it
    (``usbClose``) when the block ends, however it ends. The library's messages
    go to the logger ``"solvic"``. Only one Solvic may be live in a process:
    :meth:`close` (or the end of the ``with`` block) ends it.
    """

    def __init__(
        self,
        library: Optional[PathLike] = None,
        bridge: Optional[PathLike] = None,
        virtual: bool = False,
        unit: Optional[UnitChoice] = None,
        record: Optional[PathLike] = None,
    ) -> None:
        global _live
        if bridge is not None and virtual:
            raise ValueError("give either bridge or virtual=True, not both")
        if unit is not None:
            _check_unit_choice(unit)
        self._closed = True
        with _live_lock:
            if _live is not None:
                raise AlreadyOpenError(
                    "a Solvic is live in this process already (the library has one "
                    "connection): close it, or leave its with block, first"
                )
            _live = self
        self._closed = False
        self._in_callback = False
        self._callback_error: Optional[BaseException] = None
        self._trace_handler: Optional[Any] = None
        self._bridge_chosen = False
        self._recording = False
        self._unit: Optional[VirtualUnit] = None
        try:
            self._lib = load_library(None if library is None else os.fspath(library))
            self._message_handler = MESSAGE_HANDLER(self._on_message)
            self._lib.solvicSetMessageHandler(self._message_handler, None)
            if record is not None:
                self.record(record)
            if virtual:
                path = find_virtual(self._lib)
                self.use_bridge_library(path)
                self._unit = VirtualUnit(load_virtual_control(str(path)), path)
            elif bridge is not None:
                self.use_bridge_library(bridge)
            if unit is not None:
                self.select_unit(unit)
        except BaseException:
            self.close()
            raise

    # ---- Life cycle ------------------------------------------------------

    def __enter__(self) -> Solvic:
        try:
            self.usb_open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the connection (``usbClose``), gives messages back to standard
        output, stops the trace, the bridge choice and the unit choice, and ends this Solvic so
        that another may be made. Calling it again does nothing."""
        global _live
        if self._closed:
            return
        if self._in_callback:
            raise RuntimeError("close() called from inside a callback: not allowed")
        self._closed = True
        try:
            lib = getattr(self, "_lib", None)
            if lib is not None:
                with _call_lock:
                    lib.usbClose()
                    lib.solvicSelectUnit(0)
                    lib.solvicSetTraceHandler(NO_TRACE_HANDLER, None)
                    if self._recording:
                        lib.solvicRecordTo(None)
                    if self._bridge_chosen:
                        lib.solvicUseBridgeLibrary(None)
                    lib.solvicSetMessageHandler(NO_MESSAGE_HANDLER, None)
        finally:
            with _live_lock:
                if _live is self:
                    _live = None

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has ended this Solvic."""
        return self._closed

    @property
    def unit(self) -> VirtualUnit:
        """The virtual unit's controls (only with ``virtual=True``)."""
        if self._unit is None:
            raise RuntimeError("this Solvic talks to no virtual unit: make it with virtual=True")
        return self._unit

    # ---- Connection --------------------------------------------------------

    def usb_open(self) -> None:
        """Checks that the unit is attached and holds the connection from the next
        call on, until :meth:`usb_close` (``usbOpen``; opens nothing itself)."""
        self._call("usbOpen")

    def usb_close(self) -> None:
        """Ends the held connection and closes the unit if it is open (``usbClose``)."""
        self._call("usbClose")

    def check_usb(self) -> None:
        """Opens the unit and closes it again, or keeps it open while held
        (``checkSolvicUsb``). Raises SolvicError when it cannot be opened."""
        self._call("checkSolvicUsb")

    # ---- Host integration --------------------------------------------------------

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


def devices(
    library: Optional[PathLike] = None,
    bridge: Optional[PathLike] = None,
    virtual: bool = False,
    unit: Optional[UnitChoice] = None,
) -> List[Device]:
    """The attached bridge devices as :meth:`Solvic.list_devices` gives them
    (``Device.to_json()`` has the fields of ``solvic --json devices``), with the
    unit that ``unit`` chooses marked. Uses the library's one connection for
    the call: no other Solvic may be live."""
    session = Solvic(library, bridge, virtual, unit)
    try:
        return session.list_devices()
    finally:
        session.close()


# The methods and ScalerEntry keep the names they had when all of them were
# written in this module, for help(), tracebacks and pickles; the factories'
# methods take their attribute's name in place of their inner function's.
for _part in Solvic.__mro__[:-1]:
    for _name, _member in vars(_part).items():
        if isinstance(_member, types.FunctionType):
            if _member.__name__ == "method":
                _member.__name__ = _name
            _member.__qualname__ = f"Solvic.{_name}"
            _member.__module__ = __name__
for _public in (ScalerEntry,):
    for _member in vars(_public).values():
        if isinstance(_member, types.FunctionType) and _member.__module__ == _public.__module__:
            _member.__module__ = __name__
    _public.__module__ = __name__


@atexit.register
def _close_at_exit() -> None:
    """The library closes nothing when it is unloaded: a Solvic left open is closed here."""
    live = _live
    if live is not None:
        live.close()

