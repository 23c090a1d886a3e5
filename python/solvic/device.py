"""The :class:`Solvic` connection object: one method per export of the library.

The class is made of one mixin for each group of methods: settings, readings,
what the caller sends whole, and host integration; its own are the life cycle
and the connection.
"""

from __future__ import annotations

import atexit
import ctypes
import os
import threading
import types
from typing import Any, List, Optional

from ._core import _call_lock
from ._host import Device, PathLike, TraceCallback, UnitChoice, _check_unit_choice, _Host
from ._library import (
    MESSAGE_HANDLER,
    NO_MESSAGE_HANDLER,
    NO_TRACE_HANDLER,
    find_virtual,
    load_library,
    load_virtual_control,
)
from ._readings import _Readings
from ._sending import ScalerEntry, _Sending
from ._settings import _Settings
from .errors import AlreadyOpenError
from .virtual import VirtualUnit

# Importable from here as they were when the whole class lived in this module.
from ._core import logger
from ._host import LINK_NAME_MAX, UNIT_SERIAL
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

# The library has one process-wide connection: one live Solvic.
_live_lock = threading.Lock()
_live: Optional[Solvic] = None


class Solvic(_Settings, _Readings, _Sending, _Host):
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
                control = load_virtual_control(str(path))
                self._unit = VirtualUnit(control, path)
                self._state_problem = control.solvicVirtualStateProblem
                self._state_text = ctypes.create_string_buffer(1024)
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


# The methods, Device and ScalerEntry keep the names they had when all of them
# were written in this module, for help(), tracebacks and pickles; the
# factories' methods take their attribute's name in place of their inner
# function's.
for _part in Solvic.__mro__[:-1]:
    for _name, _member in vars(_part).items():
        if isinstance(_member, types.FunctionType):
            if _member.__name__ == "method":
                _member.__name__ = _name
            _member.__qualname__ = f"Solvic.{_name}"
            _member.__module__ = __name__
for _public in (Device, ScalerEntry):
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
