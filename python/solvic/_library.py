"""Finding and loading the shared libraries, with the one table of their C signatures.

Everything that knows a C type lives here: the rest of the package calls the
exports through the ``CDLL`` objects returned by :func:`load_library` and
:func:`load_virtual_control`, whose argument and result types are declared once,
from the tables below.
"""

from __future__ import annotations

import ctypes
import os
import sys
from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_bool,
    c_char,
    c_char_p,
    c_int,
    c_int32,
    c_size_t,
    c_ubyte,
    c_uint8,
    c_uint32,
    c_void_p,
)
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple

_WINDOWS = sys.platform == "win32"

LIBRARY_NAME = "solvic.dll" if _WINDOWS else "libsolvic.so.1"
BRIDGE_NAME = "SiUSBXp.dll" if _WINDOWS else "libSiUSBXp.so"

# Every SOLVIC_ enum type is a 32-bit integer.
ENUM = c_int32
BUFFER = POINTER(c_ubyte)

# The handler and visitor types of the host-integration functions.
MESSAGE_HANDLER = CFUNCTYPE(None, c_void_p, POINTER(c_char), c_size_t)
TRACE_HANDLER = CFUNCTYPE(None, c_void_p, ENUM, POINTER(c_uint8), c_uint32, c_int32)
DEVICE_VISITOR = CFUNCTYPE(None, c_void_p, c_uint32, c_char_p, c_bool)


class DeviceDetails(Structure):
    """SolvicDeviceDetails: one attached bridge device as solvicListDeviceDetails() gives it."""

    _fields_ = [
        ("index", c_uint32),
        ("serial", c_char_p),
        ("link", c_char_p),
        ("description", c_char_p),
        ("unit_ordinal", c_int32),
        ("is_chosen", c_bool),
    ]


DEVICE_DETAILS_VISITOR = CFUNCTYPE(None, c_void_p, POINTER(DeviceDetails))
# The null handlers, which give the library's defaults back.
NO_MESSAGE_HANDLER = ctypes.cast(0, MESSAGE_HANDLER)
NO_TRACE_HANDLER = ctypes.cast(0, TRACE_HANDLER)

_SCALER_ARGUMENTS = [ENUM] * 14
_OSD_PARAM_ARGUMENTS = [
    c_ubyte, c_int, c_int, c_ubyte, c_ubyte, c_ubyte, c_ubyte, c_ubyte,
    c_ubyte, c_int, c_int, c_int, c_int, c_ubyte, c_ubyte,
]  # fmt: skip

_READERS = [
    "getSolvicVersion", "getSolvicStatus", "getStatusRx0", "getStatusRx1",
    "getStatusRx0Audio", "getStatusRx1Audio", "getStatusTx0", "getStatusTx1",
    "getStatusTx0Sink", "getStatusTx1Sink", "getSpdInfoFrame", "getAviInfoFrame",
    "getAudInfoFrame", "getHdrInfoFrame", "getHvsInfoFrame", "getVsiInfoFrame",
]  # fmt: skip

_ONE_ENUM_SETTINGS = [
    "setEdidMode", "setEdidAlgo", "setEdidAudioFlags", "setEdidBt2020", "setEdidYuv",
    "setEdid3d", "setEdidHdr", "setInputPort", "setAutoSwitch", "setAutoSwitchPrio",
    "setHdcpLevel", "setHtpcMode", "setScale", "setAutoPreset4k30", "setAutoPreset4k60",
    "setAutoPreset4k60Hdr", "setAutoScaleNoUpscale", "setHdrCustom", "setHdrDisable",
    "setAviCustom", "setAviDisable", "setVsiCustom", "setVsiDisable", "setLogoLed",
    "setOled", "setOledReverse", "setOledRotate", "setCec", "setCecLa", "setBaudRate",
    "setArcHbr", "setFactoryReset",
]  # fmt: skip

# name: (result type, argument types), for every export of libsolvic.
SIGNATURES: Dict[str, Tuple[Any, List[Any]]] = {
    "usbOpen": (c_bool, []),
    "usbClose": (c_bool, []),
    "checkSolvicUsb": (c_bool, []),
    **{name: (c_bool, [ENUM]) for name in _ONE_ENUM_SETTINGS},
    "setEdidCustomTable": (c_bool, [c_int, c_int]),
    "setEdidDolbyVision": (c_bool, [ENUM, ENUM, ENUM]),
    "setHotPlug": (c_bool, []),
    "setOledFadeValue": (c_bool, [c_ubyte]),
    "setOledMenuPage": (c_bool, [c_ubyte]),
    **{name: (c_bool, [BUFFER]) for name in _READERS},
    "writeCustomEdid": (c_bool, [c_ubyte, BUFFER]),
    "getEdidTx": (c_bool, [c_bool, BUFFER]),
    "getEdidRx": (c_bool, [c_bool, BUFFER]),
    "setPort0ScalePara": (c_bool, _SCALER_ARGUMENTS),
    "setPort1ScalePara": (c_bool, _SCALER_ARGUMENTS),
    "setOsdCustomText": (c_bool, [c_int, c_int, c_char_p, ENUM]),
    "setOsdParam": (c_bool, _OSD_PARAM_ARGUMENTS),
    "setCecCommand": (c_bool, [c_ubyte, POINTER(c_char)]),
    "setHdrInfoFrame": (c_bool, [POINTER(c_char)]),
    "setAviInfoFrame": (c_bool, [POINTER(c_char)]),
    "setVsiInfoFrame": (c_bool, [POINTER(c_char)]),
    # Host integration.
    "solvicSetMessageHandler": (None, [MESSAGE_HANDLER, c_void_p]),
    "solvicSetTraceHandler": (None, [TRACE_HANDLER, c_void_p]),
    "solvicLastFailure": (ENUM, []),
    "solvicLastFailureText": (c_char_p, []),
    "solvicUseBridgeLibrary": (c_bool, [c_char_p]),
    "solvicListDevices": (c_bool, [DEVICE_VISITOR, c_void_p]),
    "solvicLibraryVersion": (c_char_p, []),
    "solvicSetAnswerWait": (c_bool, [c_uint32]),
    "solvicSelectUnit": (c_bool, [c_uint32]),
    "solvicSelectUnitByLink": (c_bool, [c_char_p]),
    "solvicListDeviceDetails": (c_bool, [DEVICE_DETAILS_VISITOR, c_void_p]),
    "solvicRecordTo": (c_bool, [c_char_p]),
}

# name: (result type, argument types), for the control functions of the
# virtual unit's drop-in bridge library.
VIRTUAL_SIGNATURES: Dict[str, Tuple[Any, List[Any]]] = {
    "solvicVirtualReset": (None, []),
    "solvicVirtualUnplug": (None, []),
    "solvicVirtualPlug": (None, []),
    "solvicVirtualPlugged": (c_int, []),
    "solvicVirtualArrangeDevices": (c_int, [c_char_p]),
    "solvicVirtualUnplugAtRequest": (None, [c_uint32]),
    "solvicVirtualSetLatencyMs": (None, [c_uint32]),
    "solvicVirtualFailNext": (c_int, [c_uint32, c_uint32, c_int32]),
    "solvicVirtualFaultAnswer": (c_int, [c_uint32, c_uint32, c_uint32]),
    "solvicVirtualClearFaults": (None, []),
    "solvicVirtualRequestCount": (c_uint32, []),
    "solvicVirtualOpenHandles": (c_uint32, []),
    "solvicVirtualParameter": (c_int32, [c_uint8]),
    "solvicVirtualInjectionCount": (c_uint32, []),
    "solvicVirtualInjection": (c_uint32, [c_uint32, POINTER(c_uint8), POINTER(c_uint8), c_uint32]),
    "solvicVirtualUnitCount": (c_uint32, []),
    "solvicVirtualSetUnitCount": (c_int, [c_uint32]),
    "solvicVirtualUnplugUnit": (c_int, [c_uint32]),
    "solvicVirtualPlugUnit": (c_int, [c_uint32]),
    "solvicVirtualUnitPlugged": (c_int, [c_uint32]),
    "solvicVirtualUnitParameter": (c_int32, [c_uint32, c_uint8]),
    "solvicVirtualReplay": (c_int, [c_char_p, c_int]),
    "solvicVirtualReplayOutcome": (c_int32, [c_char_p, c_uint32]),
    "solvicVirtualReplayRemaining": (c_uint32, []),
    "solvicVirtualStateProblem": (c_int32, [c_char_p, c_uint32]),
}


class LibraryNotFoundError(OSError):
    """No shared library could be loaded; ``tried`` lists each place and the loader's reason,
    ``fix`` what the user can do about it (may be empty)."""

    def __init__(self, what: str, tried: Sequence[Tuple[str, str]], fix: str = "") -> None:
        self.tried = list(tried)
        self.fix = fix
        lines = "".join(f"\n  {place}: {reason}" for place, reason in self.tried)
        super().__init__(f"cannot load {what}; tried:{lines}" + (f"\n{fix}" if fix else ""))


# The two ways to make the library findable, for the message when it is not.
_LIBRARY_FIX = (
    f"Either install the library where the system's loader finds it (the Debian package "
    f"libsolvic1, or `cmake --install` into a prefix whose library directory is on "
    f"{'PATH' if _WINDOWS else 'LD_LIBRARY_PATH'} or known to ldconfig), or set SOLVIC_LIBRARY "
    f"to the path of {LIBRARY_NAME}."
)


def _declare(library: ctypes.CDLL, table: Dict[str, Tuple[Any, List[Any]]]) -> ctypes.CDLL:
    for name, (result, arguments) in table.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def _library_candidates(explicit: Optional[str]) -> List[Tuple[str, str]]:
    """(description, path or loader name) in the order in which they are tried."""
    if explicit is not None:
        return [("library argument", os.fspath(explicit))]
    candidates = []
    from_environment = os.environ.get("SOLVIC_LIBRARY")
    if from_environment:
        candidates.append(("SOLVIC_LIBRARY", from_environment))
    beside = Path(__file__).resolve().parent / LIBRARY_NAME
    if beside.exists():
        candidates.append(("beside the package", str(beside)))
    candidates.append(("the loader's search", LIBRARY_NAME))
    return candidates


def load_library(explicit: Optional[str] = None) -> ctypes.CDLL:
    """Loads libsolvic: ``explicit``, else SOLVIC_LIBRARY, beside the package, the loader."""
    tried = []
    for description, target in _library_candidates(explicit):
        try:
            library = ctypes.CDLL(target)
        except OSError as error:
            tried.append((f"{description} ({target})", str(error)))
            continue
        try:
            return _declare(library, SIGNATURES)
        except AttributeError as error:
            tried.append((f"{description} ({target})", f"not this library: {error}"))
    raise LibraryNotFoundError("the Solvic library", tried, _LIBRARY_FIX)


def load_virtual_control(path: str) -> ctypes.CDLL:
    """Loads the virtual unit's drop-in at ``path`` (the instance libsolvic uses too)."""
    try:
        return _declare(ctypes.CDLL(path), VIRTUAL_SIGNATURES)
    except (OSError, AttributeError) as error:
        raise LibraryNotFoundError("the virtual unit's control functions", [(path, str(error))])


def loaded_path(library: ctypes.CDLL) -> Optional[Path]:
    """The file from which ``library`` was loaded, as the loader knows it."""
    if _WINDOWS:
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
        kernel32.GetModuleFileNameW.argtypes = [c_void_p, ctypes.c_wchar_p, c_uint32]
        kernel32.GetModuleFileNameW.restype = c_uint32
        length = kernel32.GetModuleFileNameW(library._handle, buffer, len(buffer))
        return Path(buffer.value) if length else None

    class DlInfo(ctypes.Structure):
        _fields_ = [
            ("dli_fname", c_char_p),
            ("dli_fbase", c_void_p),
            ("dli_sname", c_char_p),
            ("dli_saddr", c_void_p),
        ]

    try:
        dladdr = ctypes.CDLL(None).dladdr
    except AttributeError:
        return None
    dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
    dladdr.restype = c_int
    info = DlInfo()
    address = ctypes.cast(library.solvicLibraryVersion, c_void_p)
    if not dladdr(address, ctypes.byref(info)) or not info.dli_fname:
        return None
    return Path(os.fsdecode(info.dli_fname))


def virtual_candidates(library: ctypes.CDLL) -> List[Tuple[str, Path]]:
    """Where the virtual drop-in may be, in order: SOLVIC_VIRTUAL_LIBRARY alone
    when it is set, else beside the loaded libsolvic as installed
    (``<libdir>/solvic/virtual/``; on Windows ``<prefix>/virtual/``
    beside ``<prefix>/bin/``) and as built (``<build>/src/`` beside
    ``<build>/virtual/dropin/``)."""
    from_environment = os.environ.get("SOLVIC_VIRTUAL_LIBRARY")
    if from_environment:
        # A choice made on purpose: no other place may stand in for it.
        return [("SOLVIC_VIRTUAL_LIBRARY", Path(from_environment))]
    candidates = []
    location = loaded_path(library)
    if location is not None:
        directory = location.parent
        candidates.append(("install layout", directory / "solvic" / "virtual" / BRIDGE_NAME))
        if _WINDOWS:  # solvic.dll is installed in bin/, the drop-in in virtual/
            installed = directory.parent / "virtual" / BRIDGE_NAME
            candidates.append(("install layout", installed))
        candidates.append(("build tree", directory.parent / "virtual" / "dropin" / BRIDGE_NAME))
    return candidates


def find_virtual(library: ctypes.CDLL) -> Path:
    """The path of the virtual drop-in that belongs to ``library``."""
    candidates = virtual_candidates(library)
    for _, path in candidates:
        if path.is_file():
            return path.resolve()
    raise LibraryNotFoundError(
        "the virtual unit", [(f"{what} ({path})", "no such file") for what, path in candidates]
    )
