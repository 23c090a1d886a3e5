"""A summary of an E-EDID, as the command-line tool gives it.

The base block holds the header (bytes 0-7), vendor and product (8-17), the
version (18-19), four 18-byte descriptors from byte 54, the extension count at
126 and its checksum at 127; each extension block is 128 bytes with its own
checksum. :func:`summary` returns the same record as the tool's ``--json``
(``EdidSummary.to_json()`` gives exactly that JSON object).
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Union

__all__ = ["DetailedTiming", "EdidSummary", "summary"]

BLOCK_SIZE = 128
_HEADER = bytes.fromhex("00FFFFFFFFFFFF00")
_DESCRIPTOR_OFFSETS = (54, 72, 90, 108)
_TAG_SERIAL_TEXT = 0xFF
_TAG_MONITOR_NAME = 0xFC
_FEATURE_BYTE = 24


@dataclass
class DetailedTiming:
    """A detailed timing descriptor: active pixels and lines, blanking (of one field), refresh."""

    width: int
    height: int  # active lines of a frame (both fields when interlaced)
    interlaced: bool
    refresh_hz: float  # frames per second (fields when interlaced), to 3 decimals
    pixel_clock_khz: int
    hblank: int
    vblank: int
    # EDID 1.4 only: feature bit 1, the display's native format; None before 1.4
    native: Optional[bool] = None

    def to_json(self) -> Dict[str, Any]:
        return {
            "width": self.width,
            "height": self.height,
            "interlaced": self.interlaced,
            "refresh_hz": self.refresh_hz,
            "pixel_clock_khz": self.pixel_clock_khz,
            "hblank": self.hblank,
            "vblank": self.vblank,
            "native": self.native,
        }


@dataclass
class EdidSummary:
    """Who made the display, its name, preferred timing, extensions and checksums."""

    header_valid: bool = False  # bytes 0-7 are 00 ff ff ff ff ff ff 00
    checksum_valid: bool = False  # the base block adds up to 0
    # three letters, e.g. "XVU"; a code outside A-Z keeps its raw character ("@LT") and a note
    manufacturer: str = ""
    product_code: int = 0
    serial_number: int = 0
    week: int = 0  # 0: not given, 255: year is the model year
    year: int = 0
    model_year: bool = False
    version: str = "0.0"  # "1.3"
    monitor_name: str = ""  # "" when there is no name descriptor
    serial_text: str = ""  # the serial-number descriptor's text, if any
    # the first detailed timing (bytes 54-71); before EDID 1.4 only when feature bit 1 says so
    preferred_timing: Optional[DetailedTiming] = None
    extension_count: int = 0  # byte 126
    # One entry per extension block announced: its checksum holds, or None when the image ends first.
    extension_checksums_valid: List[Optional[bool]] = field(default_factory=list)
    # something breaks the layout's rules; the notes say what
    nonconforming: bool = False
    notes: List[str] = field(default_factory=list)
    bytes: bytes = b""

    def to_json(self) -> Dict[str, Any]:
        """The object the command-line tool prints with ``--json`` (bytes as hex)."""
        return {
            "header_valid": self.header_valid,
            "checksum_valid": self.checksum_valid,
            "manufacturer": self.manufacturer,
            "product_code": self.product_code,
            "serial_number": self.serial_number,
            "week": self.week,
            "year": self.year,
            "model_year": self.model_year,
            "version": self.version,
            "monitor_name": self.monitor_name,
            "serial_text": self.serial_text,
            "preferred_timing": None if self.preferred_timing is None else self.preferred_timing.to_json(),
            "extension_count": self.extension_count,
            "extension_checksums_valid": list(self.extension_checksums_valid),
            "nonconforming": self.nonconforming,
            "notes": list(self.notes),
            "bytes": self.bytes.hex(),
        }


def _block_checksum_valid(block: bytes) -> bool:
    return len(block) >= BLOCK_SIZE and sum(block[:BLOCK_SIZE]) % 256 == 0


def _descriptor_text(descriptor: bytes, what: str, result: EdidSummary) -> str:
    """Up to 13 characters, ended by a line feed and padded with spaces after it (a
    text without a line feed loses its trailing spaces); any other byte outside
    printable ASCII ends the text too, and is noted."""
    out: List[str] = []
    for c in descriptor[5:18]:
        if c == 0x0A:  # what follows the line feed is padding
            return "".join(out)
        if not 0x20 <= c <= 0x7E:
            result.notes.append(f"the {what} holds the non-printable byte 0x{c:02x}")
            result.nonconforming = True
            break
        out.append(chr(c))
    return "".join(out).rstrip(" ")


def _manufacturer(data: bytes, result: EdidSummary) -> str:
    """Three 5-bit letters, 1 = 'A'; a code outside 1-26 keeps the character counted from '@'."""
    letters = data[8] << 8 | data[9]
    codes = [(letters >> shift) & 0x1F for shift in (10, 5, 0)]
    if any(not 1 <= code <= 26 for code in codes):
        result.notes.append(f"the manufacturer id 0x{letters & 0x7FFF:04x} has a letter code outside A-Z")
        result.nonconforming = True
    return "".join(chr(ord("@") + code) for code in codes)


def _round_half_away(value: float) -> float:
    whole = int(value)
    return float(whole + 1 if value - whole >= 0.5 else whole)


def _detailed_timing(d: bytes) -> DetailedTiming:
    pixel_clock_khz = (d[0] | d[1] << 8) * 10
    width = d[2] | (d[4] >> 4) << 8
    hblank = d[3] | (d[4] & 0x0F) << 8
    height = d[5] | (d[7] >> 4) << 8
    vblank = d[6] | (d[7] & 0x0F) << 8
    interlaced = bool(d[17] & 0x80)
    htotal = float(width + hblank)
    refresh = 0.0
    if interlaced:
        # The descriptor gives one field's lines; a frame has two fields and
        # the half line between them.
        frame_lines = 2.0 * (height + vblank) + 1
        if htotal > 0:
            refresh = 2.0 * pixel_clock_khz * 1000.0 / (htotal * frame_lines)
        height *= 2
    elif htotal > 0 and height + vblank > 0:
        refresh = pixel_clock_khz * 1000.0 / (htotal * (height + vblank))
    return DetailedTiming(width, height, interlaced, _round_half_away(refresh * 1000) / 1000,
                          pixel_clock_khz, hblank, vblank)  # fmt: skip


def summary(edid: Union[bytes, bytearray, memoryview]) -> EdidSummary:
    """Summarizes ``edid`` (256 bytes as the unit gives them, or any length).

    Works on what is given: fewer than 128 bytes give a summary whose
    ``header_valid`` and ``checksum_valid`` are False."""
    data = bytes(edid)
    result = EdidSummary(bytes=data)
    if len(data) < BLOCK_SIZE:
        return result
    result.header_valid = data[:8] == _HEADER
    result.checksum_valid = _block_checksum_valid(data)
    result.manufacturer = _manufacturer(data, result)
    result.product_code = data[10] | data[11] << 8
    result.serial_number = int.from_bytes(data[12:16], "little")
    result.week = data[16]
    result.model_year = data[16] == 0xFF
    result.year = data[17] + 1990
    result.version = f"{data[18]}.{data[19]}"
    # Only the first descriptor can be the preferred timing. Before EDID 1.4
    # feature bit 1 says whether it is; from 1.4 on it always is, and the bit
    # says whether it is the display's native format.
    edid14 = (data[18], data[19]) >= (1, 4)
    preferred_bit = bool(data[_FEATURE_BYTE] & 0x02)
    first = data[_DESCRIPTOR_OFFSETS[0] : _DESCRIPTOR_OFFSETS[0] + 18]
    if (first[0] or first[1]) and (edid14 or preferred_bit):
        result.preferred_timing = _detailed_timing(first)
        if edid14:
            result.preferred_timing.native = preferred_bit
    for offset in _DESCRIPTOR_OFFSETS:
        d = data[offset : offset + 18]
        if d[0] or d[1]:
            continue
        if d[3] == _TAG_MONITOR_NAME:
            result.monitor_name += _descriptor_text(d, "monitor name", result)
        elif d[3] == _TAG_SERIAL_TEXT:
            result.serial_text = _descriptor_text(d, "serial text", result)
    result.extension_count = data[126]
    result.extension_checksums_valid = [
        _block_checksum_valid(data[i * BLOCK_SIZE :]) if (i + 1) * BLOCK_SIZE <= len(data) else None
        for i in range(1, result.extension_count + 1)
    ]
    return result
