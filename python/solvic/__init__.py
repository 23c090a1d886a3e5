"""Python binding of the Solvic control library.

    import solvic

    with solvic.Solvic(virtual=True) as s:
        print(s.version().rstrip(b"\\0").decode())
        s.set_cec(True)

Every export of the C library is a method of :class:`Solvic`; a false from the
library raises :class:`SolvicError`. The decoders are :func:`solvic.infoframe.decode`
and :func:`solvic.edid.summary`.
"""

import importlib
from typing import TYPE_CHECKING, Any, List

from .device import Device, ScalerEntry, Solvic, TraceCallback, UnitChoice, devices
from .enums import (
    AnswerFault,
    AutoPreset4k30,
    AutoPreset4k60,
    AutoPreset4k60Hdr,
    BridgeOperation,
    Failure,
    Parameter,
    ScalePortCs,
    ScalePortDc,
    ScalePortReso,
    State,
    TraceDirection,
)
from .errors import AlreadyOpenError, LibraryNotFoundError, SolvicError
from .virtual import Injection, VirtualUnit

__version__ = "1.2.0"

__all__ = [
    "AlreadyOpenError",
    "AnswerFault",
    "AutoPreset4k30",
    "AutoPreset4k60",
    "AutoPreset4k60Hdr",
    "BridgeOperation",
    "Device",
    "Failure",
    "Injection",
    "LibraryNotFoundError",
    "Parameter",
    "ScalePortCs",
    "ScalePortDc",
    "ScalePortReso",
    "ScalerEntry",
    "Solvic",
    "SolvicError",
    "State",
    "TraceCallback",
    "TraceDirection",
    "UnitChoice",
    "VirtualUnit",
    "devices",
    "edid",
    "infoframe",
]


# The decoders load when first used: a program that only drives the unit
# need not pay for them, a third of the package's import.
_DECODERS = ("edid", "infoframe")

if TYPE_CHECKING:
    from . import edid, infoframe


def __getattr__(name: str) -> Any:
    if name in _DECODERS:
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> List[str]:
    return sorted(set(globals()) | set(_DECODERS))
