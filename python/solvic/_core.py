"""Calling into C: the one checking call every method of :class:`Solvic` makes.

The groups of methods (settings, readings, sending, host integration) are
mixins on this base, so that each reaches the library the same way and a type
checker sees the attributes the connection sets up.
"""

from __future__ import annotations

import ctypes
import logging
import threading
from typing import Any, Optional, Union

from .enums import Failure
from .errors import SolvicError

logger = logging.getLogger("solvic")

# The library's messages that report a success; every other one reports a fault.
_SUCCESS_MESSAGES = {"Infoframe values written...", "AVI values written...", "VSI values written..."}

# solvicVirtualStateProblem's answer for a write of the state file that failed.
_STATE_NOT_WRITTEN = 2

# The library has one process-wide connection: one call at a time.
_call_lock = threading.RLock()


class _Core:
    """What :class:`Solvic` sets up and every group of methods calls through."""

    _lib: ctypes.CDLL
    _closed: bool
    _in_callback: bool
    _callback_error: Optional[BaseException]
    # With the virtual unit: its drop-in's account of the state file, asked
    # after every call, so that a change the file could not keep is no success.
    _state_problem: Optional[Any] = None
    _state_text: Any = None

    # One function rather than a checking wrapper around a plain call: a
    # Python frame is a tenth of what the binding adds to every setter.
    def _call(self, export: str, *arguments: Any, check: bool = True) -> Any:
        """Calls the export; with ``check``, a result of 0 raises SolvicError."""
        if self._closed:
            raise RuntimeError(f"this Solvic is closed; {export} needs a live one")
        with _call_lock:
            # Checked under the lock: only this thread can be inside a callback now.
            if self._in_callback:
                raise RuntimeError(f"{export} called from inside a trace callback: not allowed")
            result = getattr(self._lib, export)(*arguments)
            error, self._callback_error = self._callback_error, None
            if error is not None:
                raise error
            if self._state_problem is not None:
                self._check_state_kept(export)
        if check and not result:
            self._raise(export)
        return result

    def _check_state_kept(self, export: str) -> None:
        """Raises SolvicError when the virtual unit took the call but its state
        file could not keep it (a full disk, a file made read-only)."""
        problem, text = self._state_problem, self._state_text
        if problem is None or problem(text, len(text)) != _STATE_NOT_WRITTEN:
            return
        kept = text.value.decode("utf-8", "replace")
        logger.error("%s", kept, extra={"failure": Failure.NONE})
        raise SolvicError(export, Failure.NONE, "the unit took it, but " + kept)

    def _raise(self, export: str) -> None:
        with _call_lock:
            code = int(self._lib.solvicLastFailure())
            text = (self._lib.solvicLastFailureText() or b"").decode("utf-8", "replace")
        raise SolvicError(export, _failure(code), text)

    def _read(self, export: str, size: int, *arguments: Any) -> bytes:
        buffer = (ctypes.c_ubyte * size)()
        self._call(export, *arguments, buffer)
        return bytes(buffer)

    def _on_message(self, _context: Any, text: Any, length: int) -> None:
        message = ctypes.string_at(text, length).decode("utf-8", "replace").strip("\n")
        level = logging.INFO if message in _SUCCESS_MESSAGES else logging.WARNING
        # The library records a failure before it prints the message, so the
        # record can carry the reason (``record.failure``) for a GUI's log view.
        failure = _failure(int(self._lib.solvicLastFailure()))
        inside, self._in_callback = self._in_callback, True  # nor may a logging handler call in
        try:
            logger.log(level, "%s", message, extra={"failure": failure})
        finally:
            self._in_callback = inside


def _failure(code: int) -> Union[Failure, int]:
    """The reason as a Failure, or the plain number of one newer than this package."""
    try:
        return Failure(code)
    except ValueError:
        return code
