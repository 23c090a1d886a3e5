"""The exceptions of the package."""

from __future__ import annotations

from typing import Union

from ._library import LibraryNotFoundError
from .enums import Failure

__all__ = ["SolvicError", "LibraryNotFoundError", "AlreadyOpenError"]


class SolvicError(Exception):
    """An export of the library returned false.

    ``operation`` is the export's C name (``"setHdcpLevel"``), ``failure`` the
    reason as a :class:`Failure` (a plain int for a reason newer than this
    package), ``text`` the library's sentence on it ("" when it gave none).
    """

    def __init__(self, operation: str, failure: Union[Failure, int], text: str) -> None:
        self.operation = operation
        self.failure = failure
        self.text = text
        name = failure.name if isinstance(failure, Failure) else str(failure)
        detail = text if text else "no reason given"
        super().__init__(f"{operation} failed ({name}): {detail}")


class AlreadyOpenError(RuntimeError):
    """A second :class:`~solvic.Solvic` while one is live: the library has one connection."""
