"""CTA-861 info-frames as the unit delivers and takes them, decoded.

A packet is type, version, payload length L, checksum, then L payload bytes;
the L + 4 bytes add up to 0 mod 256. :func:`decode` names the header, checks
the checksum and decodes the main fields of the AVI, HDR static metadata,
audio, SPD and vendor-specific frames, into the same record as the command-line
tool's ``--json`` (``InfoFrame.to_json()`` gives exactly that JSON object).

Coded values are ``{"code": n, "name": "..."}``; a code without a name is
"reserved". Fields whose bytes the packet does not hold are left out.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Union

__all__ = ["InfoFrame", "decode", "checksum", "vic_name"]

Names = Mapping[int, str]


class _BitField(NamedTuple):
    key: str
    byte: int  # payload byte, PB1 = 1
    shift: int
    width: int
    names: Optional[Names] = None  # coded values; None for plain numbers


_COLOUR_FORMATS = {0: "RGB", 1: "YCbCr 4:2:2", 2: "YCbCr 4:4:4", 3: "YCbCr 4:2:0", 7: "IDO-defined"}
_BAR_INFO = {0: "none", 1: "vertical", 2: "horizontal", 3: "both"}
_SCAN_INFO = {0: "no data", 1: "overscan", 2: "underscan"}
_COLORIMETRY = {0: "no data", 1: "SMPTE 170M (BT.601)", 2: "BT.709", 3: "extended"}
_PICTURE_ASPECT = {0: "no data", 1: "4:3", 2: "16:9"}
_ACTIVE_ASPECT = {8: "same as picture", 9: "4:3 (centre)", 10: "16:9 (centre)", 11: "14:9 (centre)"}
_EXTENDED_COLORIMETRY = {
    0: "xvYCC601", 1: "xvYCC709", 2: "sYCC601", 3: "opYCC601", 4: "opRGB",
    5: "BT.2020 YcCbcCrc", 6: "BT.2020 RGB or YCbCr", 7: "additional",
}  # fmt: skip
_QUANTIZATION = {0: "default", 1: "limited", 2: "full"}
_YCC_QUANTIZATION = {0: "limited", 1: "full"}
_SCALING = {0: "none", 1: "horizontal", 2: "vertical", 3: "both"}
_CONTENT_TYPE = {0: "graphics", 1: "photo", 2: "cinema", 3: "game"}
_YES_NO = {0: "no", 1: "yes"}

_AVI_BEFORE_VIC = [
    _BitField("colour_format", 1, 5, 3, _COLOUR_FORMATS),
    _BitField("active_format_present", 1, 4, 1, _YES_NO),
    _BitField("bar_info", 1, 2, 2, _BAR_INFO),
    _BitField("scan_info", 1, 0, 2, _SCAN_INFO),
    _BitField("colorimetry", 2, 6, 2, _COLORIMETRY),
    _BitField("picture_aspect", 2, 4, 2, _PICTURE_ASPECT),
    _BitField("active_format_aspect", 2, 0, 4, _ACTIVE_ASPECT),
    _BitField("it_content", 3, 7, 1, _YES_NO),
    _BitField("extended_colorimetry", 3, 4, 3, _EXTENDED_COLORIMETRY),
    _BitField("quantization_range", 3, 2, 2, _QUANTIZATION),
    _BitField("scaling", 3, 0, 2, _SCALING),
]
_AVI_AFTER_VIC = [
    _BitField("ycc_quantization_range", 5, 6, 2, _YCC_QUANTIZATION),
    _BitField("content_type", 5, 4, 2, _CONTENT_TYPE),
    _BitField("pixel_repetition", 5, 0, 4),
]

_EOTF = {0: "SDR (traditional gamma)", 1: "HDR (traditional gamma)", 2: "SMPTE ST 2084 (PQ)", 3: "HLG"}
_HDR_FIELDS = [
    _BitField("eotf", 1, 0, 3, _EOTF),
    _BitField("metadata_descriptor", 2, 0, 3, {0: "static metadata type 1"}),
]

_AUDIO_CODING = {
    0: "refer to stream header", 1: "L-PCM", 2: "AC-3", 3: "MPEG-1", 4: "MP3", 5: "MPEG-2",
    6: "AAC LC", 7: "DTS", 8: "ATRAC", 9: "DSD", 10: "E-AC-3", 11: "DTS-HD", 12: "MAT (MLP)",
    13: "DST", 14: "WMA Pro", 15: "see coding extension",
}  # fmt: skip
_SAMPLE_RATE = {
    0: "refer to stream header", 1: "32 kHz", 2: "44.1 kHz", 3: "48 kHz", 4: "88.2 kHz",
    5: "96 kHz", 6: "176.4 kHz", 7: "192 kHz",
}  # fmt: skip
_SAMPLE_SIZE = {0: "refer to stream header", 1: "16 bit", 2: "20 bit", 3: "24 bit"}
_LFE_LEVEL = {0: "no information", 1: "0 dB", 2: "+10 dB"}
_AUDIO_CODING_FIELD = [_BitField("coding_type", 1, 4, 4, _AUDIO_CODING)]
_AUDIO_AFTER_CHANNELS = [
    _BitField("sample_rate", 2, 2, 3, _SAMPLE_RATE),
    _BitField("sample_size", 2, 0, 2, _SAMPLE_SIZE),
    _BitField("coding_extension", 3, 0, 5),
    _BitField("channel_allocation", 4, 0, 8),
    _BitField("downmix_inhibit", 5, 7, 1, _YES_NO),
    _BitField("level_shift", 5, 3, 4),
    _BitField("lfe_playback_level", 5, 0, 2, _LFE_LEVEL),
]

_SOURCE_TYPES = {
    0: "unknown", 1: "digital STB", 2: "DVD player", 3: "D-VHS", 4: "HDD video recorder",
    5: "DVC", 6: "DSC", 7: "Video CD", 8: "game", 9: "PC general", 10: "Blu-ray disc",
    11: "Super Audio CD", 12: "HD DVD", 13: "PMP",
}  # fmt: skip
_SPD_FIELDS = [_BitField("source_type", 25, 0, 8, _SOURCE_TYPES)]

_OUI_HDMI = 0x000C03
_OUI_HDMI_FORUM = 0xC45DD8
_OUI_NAMES = {
    _OUI_HDMI: "HDMI Licensing (HDMI 1.4)",
    _OUI_HDMI_FORUM: "HDMI Forum",
    0x00D046: "Dolby Laboratories",
    0x90848B: "HDR10+",
}
_HDMI_FIELDS = [
    _BitField("hdmi_video_format", 4, 5, 3, {0: "none", 1: "extended resolution", 2: "3D"})
]
_HDMI_VIC_FIELD = [
    _BitField(
        "hdmi_vic", 5, 0, 8,
        {1: "3840x2160p 30 Hz", 2: "3840x2160p 25 Hz", 3: "3840x2160p 24 Hz",
         4: "4096x2160p 24 Hz (SMPTE)"},
    )
]  # fmt: skip
_STRUCTURE_3D = {
    0: "frame packing", 1: "field alternative", 2: "line alternative", 3: "side-by-side (full)",
    4: "L + depth", 5: "L + depth + graphics + graphics-depth", 6: "top-and-bottom",
    8: "side-by-side (half)",
}  # fmt: skip
_STRUCTURE_3D_FIELDS = [
    _BitField("structure_3d", 5, 4, 4, _STRUCTURE_3D),
    _BitField("metadata_3d_present", 5, 3, 1, _YES_NO),
]
_EXT_DATA_3D_FIELD = [_BitField("ext_data_3d", 6, 4, 4)]
_HDMI_FORUM_FIELDS = [
    _BitField("forum_version", 4, 0, 8),
    _BitField("valid_3d", 5, 0, 1, _YES_NO),
    _BitField("allm", 5, 1, 1, _YES_NO),
]

# The VICs that sources send most, with their formats.
_VICS = {
    1: "640x480p 60 Hz", 2: "720x480p 60 Hz", 3: "720x480p 60 Hz", 4: "1280x720p 60 Hz",
    5: "1920x1080i 60 Hz", 6: "720x480i 60 Hz", 7: "720x480i 60 Hz", 16: "1920x1080p 60 Hz",
    17: "720x576p 50 Hz", 18: "720x576p 50 Hz", 19: "1280x720p 50 Hz", 20: "1920x1080i 50 Hz",
    21: "720x576i 50 Hz", 22: "720x576i 50 Hz", 31: "1920x1080p 50 Hz", 32: "1920x1080p 24 Hz",
    33: "1920x1080p 25 Hz", 34: "1920x1080p 30 Hz", 60: "1280x720p 24 Hz", 61: "1280x720p 25 Hz",
    62: "1280x720p 30 Hz", 63: "1920x1080p 120 Hz", 64: "1920x1080p 100 Hz",
    93: "3840x2160p 24 Hz", 94: "3840x2160p 25 Hz", 95: "3840x2160p 30 Hz",
    96: "3840x2160p 50 Hz", 97: "3840x2160p 60 Hz", 98: "4096x2160p 24 Hz",
    99: "4096x2160p 25 Hz", 100: "4096x2160p 30 Hz", 101: "4096x2160p 50 Hz",
    102: "4096x2160p 60 Hz", 117: "3840x2160p 100 Hz", 118: "3840x2160p 120 Hz",
    199: "7680x4320p 60 Hz",
}  # fmt: skip

# frame type -> (kind, name)
_LAYOUTS = {
    0x81: ("vendor", "vendor-specific"),
    0x82: ("avi", "AVI"),
    0x83: ("spd", "SPD (source product description)"),
    0x84: ("audio", "audio"),
    0x85: ("mpeg", "MPEG source"),
    0x86: ("ntsc-vbi", "NTSC VBI"),
    0x87: ("hdr", "HDR static metadata (dynamic range and mastering)"),
}


@dataclass
class InfoFrame:
    """One decoded info-frame, with the fields of the tool's JSON."""

    kind: str  # "avi", "hdr", "audio", "spd", "vendor", "mpeg", "ntsc-vbi", "unknown", "none"
    name: str
    type: int = 0
    version: int = 0
    length: int = 0  # payload length L from the header
    checksum: int = 0  # byte 3 as given
    checksum_valid: bool = False  # complete, and the L + 4 bytes add up to 0
    complete: bool = False  # the bytes given hold all L + 4
    bytes: bytes = b""  # header, checksum, payload: L + 4 bytes (fewer if incomplete)
    fields: Dict[str, Any] = field(default_factory=dict)

    def to_json(self) -> Dict[str, Any]:
        """The object the command-line tool prints with ``--json`` (bytes as hex)."""
        return {
            "kind": self.kind,
            "name": self.name,
            "type": self.type,
            "version": self.version,
            "length": self.length,
            "checksum": self.checksum,
            "checksum_valid": self.checksum_valid,
            "complete": self.complete,
            "bytes": self.bytes.hex(),
            "fields": dict(self.fields),
        }



class _Payload:
    """The payload bytes, PB1 first; a byte beyond them reads as missing."""

    def __init__(self, payload: bytes) -> None:
        self._payload = payload

    def has(self, pb: int) -> bool:
        return 1 <= pb <= len(self._payload)

    def at(self, pb: int) -> int:
        return self._payload[pb - 1] if self.has(pb) else 0

    def word(self, pb: int) -> int:  # least significant byte first
        return self.at(pb) | self.at(pb + 1) << 8

    def text(self, first: int, count: int) -> str:
        out = []
        for pb in range(first, first + count):
            if not self.has(pb) or self.at(pb) == 0:
                break
            c = self.at(pb)
            out.append(chr(c) if 0x20 <= c < 0x7F else "?")
        return "".join(out).rstrip(" ")


def _coded(code: int, name: Optional[str]) -> Dict[str, Any]:
    return {"code": code, "name": name if name else "reserved"}


def _add_bit_fields(p: _Payload, table: List[_BitField], out: Dict[str, Any]) -> None:
    for row in table:
        if not p.has(row.byte):
            continue
        value = (p.at(row.byte) >> row.shift) & ((1 << row.width) - 1)
        out[row.key] = value if row.names is None else _coded(value, row.names.get(value))


def _round(value: float, decimals: int) -> float:
    """Rounds half away from zero, as the tool does."""
    scaled = value * math.pow(10.0, decimals)
    whole = math.floor(scaled)
    if scaled - whole >= 0.5:
        whole += 1
    return whole / math.pow(10.0, decimals)


def _decode_avi(p: _Payload, out: Dict[str, Any]) -> None:
    _add_bit_fields(p, _AVI_BEFORE_VIC, out)
    if p.has(4):
        out["vic"] = _coded(p.at(4), _VICS.get(p.at(4), "unlisted"))
    _add_bit_fields(p, _AVI_AFTER_VIC, out)


def _decode_hdr(p: _Payload, out: Dict[str, Any]) -> None:
    _add_bit_fields(p, _HDR_FIELDS, out)
    if not p.has(26) or (p.at(2) & 7) != 0:  # only static metadata type 1 is laid out
        return

    def chromaticity(pb: int) -> float:
        return _round(p.word(pb) * 0.00002, 5)

    out["display_primaries"] = [
        {"x": chromaticity(3 + 4 * i), "y": chromaticity(5 + 4 * i)} for i in range(3)
    ]
    out["white_point"] = {"x": chromaticity(15), "y": chromaticity(17)}
    out["max_mastering_luminance"] = p.word(19)
    out["min_mastering_luminance"] = _round(p.word(21) * 0.0001, 4)
    out["max_cll"] = p.word(23)
    out["max_fall"] = p.word(25)


def _decode_audio(p: _Payload, out: Dict[str, Any]) -> None:
    _add_bit_fields(p, _AUDIO_CODING_FIELD, out)
    if p.has(1):
        count = p.at(1) & 7
        out["channel_count"] = 0 if count == 0 else count + 1  # 0: refer to the stream header
    _add_bit_fields(p, _AUDIO_AFTER_CHANNELS, out)


def _decode_spd(p: _Payload, out: Dict[str, Any]) -> None:
    # the vendor (PB1-8) and the product (PB9-24) only when all their bytes are there
    if p.has(8):
        out["vendor"] = p.text(1, 8)
    if p.has(24):
        out["product"] = p.text(9, 16)
    _add_bit_fields(p, _SPD_FIELDS, out)


def _decode_vendor(p: _Payload, out: Dict[str, Any]) -> None:
    if not p.has(3):
        return
    oui = p.at(1) | p.at(2) << 8 | p.at(3) << 16
    out["oui"] = f"{oui >> 16:02X}-{(oui >> 8) & 0xFF:02X}-{oui & 0xFF:02X}"
    out["oui_name"] = _OUI_NAMES.get(oui, "unknown")
    if oui == _OUI_HDMI:
        _add_bit_fields(p, _HDMI_FIELDS, out)
        video_format = p.at(4) >> 5
        if video_format == 1:
            _add_bit_fields(p, _HDMI_VIC_FIELD, out)
        if video_format == 2:
            _add_bit_fields(p, _STRUCTURE_3D_FIELDS, out)
            if p.at(5) >> 4 >= 8:
                _add_bit_fields(p, _EXT_DATA_3D_FIELD, out)
    elif oui == _OUI_HDMI_FORUM:
        _add_bit_fields(p, _HDMI_FORUM_FIELDS, out)


_DECODERS = {
    "avi": _decode_avi,
    "hdr": _decode_hdr,
    "audio": _decode_audio,
    "spd": _decode_spd,
    "vendor": _decode_vendor,
}


def decode(packet: Union[bytes, bytearray, memoryview]) -> InfoFrame:
    """Decodes ``packet`` (as read from the unit: bytes beyond L + 4 are ignored).

    Works on what is given: a packet shorter than its header says is
    ``complete=False`` and decodes the fields it holds; all zero bytes (the
    unit's "no frame") give kind "none"."""
    data = bytes(packet)
    header = list(data[:4]) + [0] * (4 - min(len(data), 4))
    frame_type, version, length, given_checksum = header
    total = length + 4
    complete = len(data) >= 4 and len(data) >= total
    frame = data[:total]
    valid = complete and sum(frame) % 256 == 0
    if not any(data):
        return InfoFrame("none", "no info-frame", frame_type, version, length, given_checksum,
                         valid, complete, frame)  # fmt: skip
    kind, name = _LAYOUTS.get(frame_type, ("unknown", "unknown type"))
    record = InfoFrame(kind, name, frame_type, version, length, given_checksum, valid, complete,
                       frame)  # fmt: skip
    decoder = _DECODERS.get(kind)
    if decoder is not None:
        decoder(_Payload(frame[4:]), record.fields)
    return record


def checksum(packet: Union[bytes, bytearray, memoryview]) -> int:
    """The checksum byte that makes the first L + 4 bytes of ``packet`` add up to 0."""
    data = bytes(packet)
    end = min(len(data), data[2] + 4 if len(data) >= 3 else 0)
    return (0x100 - sum(b for i, b in enumerate(data[:end]) if i != 3) % 256) % 256


def vic_name(vic: int) -> str:
    """"3840x2160p 60 Hz" for a CTA-861 VIC in the table, "" otherwise."""
    return _VICS.get(vic, "")
