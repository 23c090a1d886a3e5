"""What the caller composes and the unit takes whole: a custom EDID, the
scaler's parameter blocks, the on-screen display, CEC messages and info-frames."""

from __future__ import annotations

import ctypes
from typing import Any, Callable, List, NamedTuple, Sequence, Tuple, Union

from . import _checks
from ._core import _Core
from ._library import SIGNATURES
from ._readings import EDID_SIZE


OSD_TEXT_MAX = 35
CEC_MESSAGE_SIZES = (2, 16)
INFOFRAME_PAYLOAD_MAX = 27
AVI_INFOFRAME_PAYLOAD_MAX = 13


class ScalerEntry(NamedTuple):
    """One of the four entries of a scaler port's parameter block.

    ``reso`` is taken only by the entries that have a resolution (entries 3
    and 4 of port 0, entries 1 and 2 of port 1); it must be 0 elsewhere.
    """

    port: int
    cs: int
    dc: int
    reso: int = 0


def _infoframe_sender(export: str, payload_max: int, what: str) -> Callable[[_Core, Any], None]:
    def method(self: _Core, packet: _checks.BytesLike) -> None:
        frame = _checks.sized("packet", packet, 4, payload_max + 4)
        if frame[2] + 4 != len(frame):
            raise ValueError(
                f"packet byte 2 gives {frame[2]} payload bytes, so the packet must be "
                f"{frame[2] + 4} bytes long, not {len(frame)}"
            )
        self._call(export, ctypes.create_string_buffer(frame, len(frame)))

    method.__doc__ = (
        f"Sends the {what} info-frame ``packet`` to the unit through {export}(): type, "
        f"version, payload length L (at most {payload_max}), checksum, then L bytes, "
        "L + 4 bytes in all, unchanged. Raises SolvicError when not acknowledged."
    )
    return method


class _Sending(_Core):
    """The requests that carry a block the caller composes."""

    # ---- EDID ----------------------------------------------------------------

    def write_custom_edid(self, target: int, edid: _checks.BytesLike) -> None:
        """Writes the 256-byte ``edid`` to the unit's EDID ``target`` (0 to 255;
        the unit's meaning): 32 chunks of 8 bytes and a commit, about 1 s
        (writeCustomEdid()). Raises SolvicError when a chunk or the commit fails."""
        data = _checks.sized("edid", edid, EDID_SIZE, EDID_SIZE)
        buffer = (ctypes.c_ubyte * EDID_SIZE).from_buffer_copy(data)
        self._call("writeCustomEdid", _checks.byte("target", target), buffer)

    # ---- Scaler ----------------------------------------------------------------

    def set_port0_scale_para(self, *entries: Union[ScalerEntry, Tuple[int, ...]]) -> None:
        """Sends the 16-byte parameter block of scaler port 0 (setPort0ScalePara()):
        four :class:`ScalerEntry`; entries 3 and 4 carry a resolution."""
        self._call("setPort0ScalePara", *_scaler_arguments(entries, (False, False, True, True)))

    def set_port1_scale_para(self, *entries: Union[ScalerEntry, Tuple[int, ...]]) -> None:
        """Sends the 16-byte parameter block of scaler port 1 (setPort1ScalePara()):
        four :class:`ScalerEntry`; entries 1 and 2 carry a resolution."""
        self._call("setPort1ScalePara", *_scaler_arguments(entries, (True, True, False, False)))

    # ---- On-screen display ---------------------------------------------------

    def set_osd_custom_text(
        self, first: int, second: int, text: Union[str, bytes], state: Union[bool, int] = True
    ) -> None:
        """Shows ``text`` (1 to 35 printable ASCII characters) on the
        on-screen display with the 16-bit values ``first`` and ``second`` and the
        switch ``state`` (setOsdCustomText())."""
        if isinstance(text, str):
            try:
                raw = text.encode("ascii")
            except UnicodeEncodeError:
                raise ValueError("the OSD text must be ASCII") from None
        else:
            raw = _checks.data("text", text)
        if not 1 <= len(raw) <= OSD_TEXT_MAX:
            raise ValueError(f"the OSD text takes 1 to {OSD_TEXT_MAX} characters, not {len(raw)}")
        # What the display can show, the same rule as the tool's and the panel's.
        if any(not 0x20 <= byte <= 0x7E for byte in raw):
            raise ValueError("the OSD text may hold printable ASCII characters only (space to ~)")
        self._call(
            "setOsdCustomText",
            _checks.sixteen_bits("first", first),
            _checks.sixteen_bits("second", second),
            raw,
            _checks.switch("state", state),
        )

    def set_osd_param(self, *parameters: int) -> None:
        """Sends the fifteen display parameters in one request (setOsdParam()):
        parameters 2, 3 and 10 to 13 are 16-bit, the others one byte each."""
        kinds = SIGNATURES["setOsdParam"][1]
        if len(parameters) != len(kinds):
            raise TypeError(f"set_osd_param takes {len(kinds)} parameters, not {len(parameters)}")
        values = [
            _checks.byte(f"parameter {i}", value)
            if kind is ctypes.c_ubyte
            else _checks.sixteen_bits(f"parameter {i}", value)
            for i, (kind, value) in enumerate(zip(kinds, parameters), start=1)
        ]
        self._call("setOsdParam", *values)

    # ---- Info-frame and CEC injection ------------------------------------------

    def send_cec(self, message: _checks.BytesLike) -> None:
        """Sends the raw CEC ``message`` (2 to 16 bytes) through setCecCommand()."""
        data = _checks.sized("message", message, *CEC_MESSAGE_SIZES)
        self._call("setCecCommand", len(data), ctypes.create_string_buffer(data, len(data)))

    set_hdr_infoframe = _infoframe_sender("setHdrInfoFrame", INFOFRAME_PAYLOAD_MAX, "HDR")
    set_avi_infoframe = _infoframe_sender("setAviInfoFrame", AVI_INFOFRAME_PAYLOAD_MAX, "AVI")
    set_vsi_infoframe = _infoframe_sender("setVsiInfoFrame", INFOFRAME_PAYLOAD_MAX, "VSI")


def _scaler_arguments(
    entries: Sequence[Union[ScalerEntry, Tuple[int, ...]]], has_reso: Tuple[bool, ...]
) -> List[int]:
    if len(entries) != 4:
        raise TypeError(f"a scaler port takes 4 entries, not {len(entries)}")
    arguments: List[int] = []
    for number, (raw, with_reso) in enumerate(zip(entries, has_reso), start=1):
        entry = ScalerEntry(*raw)
        port = _checks.byte(f"entry {number} port", entry.port)
        cs = _checks.integer(f"entry {number} cs", entry.cs, 0, 8)
        dc = _checks.integer(f"entry {number} dc", entry.dc, 0, 4)
        reso = _checks.integer(f"entry {number} reso", entry.reso, 0, 1)
        if with_reso:
            arguments += [port, reso, cs, dc]
        elif reso:
            raise ValueError(f"entry {number} of this port has no resolution: its reso must be 0")
        else:
            arguments += [port, cs, dc]
    return arguments
