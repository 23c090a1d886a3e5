"""The info-frame and EDID decoders: the virtual unit's frames, hand-built
frames for the cases that matter, and the vectors shared with the tool."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Any

import pytest

from solvic import edid, infoframe


def frame(type_: int, version: int, payload: bytes) -> bytes:
    """A packet with a correct checksum."""
    head = bytes([type_, version, len(payload), 0]) + payload
    return head[:3] + bytes([infoframe.checksum(head)]) + head[4:]


def coded(code: int, name: str) -> dict:
    return {"code": code, "name": name}


# the packet, then the header fields and decoded fields expected (a subset)
INFOFRAMES = [
    ("an AVI frame, YCbCr 4:2:2 limited, VIC 16",
     frame(0x82, 2, bytes([0x20 | 0x10 | 0x02, 0x98, 0x04, 16, 0x00]) + bytes(8)),
     {"kind": "avi", "checksum_valid": True, "complete": True},
     {"colour_format": coded(1, "YCbCr 4:2:2"), "colorimetry": coded(2, "BT.709"),
      "picture_aspect": coded(1, "4:3"), "active_format_aspect": coded(8, "same as picture"),
      "quantization_range": coded(1, "limited"), "vic": coded(16, "1920x1080p 60 Hz"),
      "scan_info": coded(2, "underscan")}),
    ("an unlisted VIC and a reserved colour format",
     frame(0x82, 2, bytes([0x80, 0, 0, 250, 0]) + bytes(8)),
     {"kind": "avi"},
     {"colour_format": coded(4, "reserved"), "vic": coded(250, "unlisted")}),
    ("HDR10 mastering metadata",
     frame(0x87, 1, bytes([2, 0]) + bytes.fromhex("3421aa9b9619fc08488a0839133d4240e8033200e8039001")),
     {"kind": "hdr", "length": 26},
     {"eotf": coded(2, "SMPTE ST 2084 (PQ)"),
      "display_primaries": [{"x": 0.17, "y": 0.797}, {"x": 0.131, "y": 0.046}, {"x": 0.708, "y": 0.292}],
      "white_point": {"x": 0.3127, "y": 0.329}, "max_mastering_luminance": 1000,
      "min_mastering_luminance": 0.005, "max_cll": 1000, "max_fall": 400}),
    ("8-channel AC-3 at 48 kHz",
     frame(0x84, 1, bytes([0x20 | 7, 3 << 2 | 3, 0, 0x13, 0]) + bytes(5)),
     {"kind": "audio"},
     {"coding_type": coded(2, "AC-3"), "channel_count": 8, "sample_rate": coded(3, "48 kHz"),
      "sample_size": coded(3, "24 bit"), "channel_allocation": 0x13}),
    ("an SPD frame",
     frame(0x83, 1, b"Virtual\0" + b"Test source".ljust(16, b"\0") + bytes([10])),
     {"kind": "spd"},
     {"vendor": "Virtual", "product": "Test source", "source_type": coded(10, "Blu-ray disc")}),
    ("an HDMI 1.4 frame with HDMI VIC 1",
     frame(0x81, 1, bytes([0x03, 0x0C, 0x00, 0x20, 1])),
     {"kind": "vendor"},
     {"oui": "00-0C-03", "oui_name": "HDMI Licensing (HDMI 1.4)",
      "hdmi_video_format": coded(1, "extended resolution"), "hdmi_vic": coded(1, "3840x2160p 30 Hz")}),
    ("an HDMI 1.4 frame with side-by-side (half) 3D",
     frame(0x81, 1, bytes([0x03, 0x0C, 0x00, 0x40, 0x80, 0x10])),
     {"kind": "vendor"},
     {"hdmi_video_format": coded(2, "3D"), "structure_3d": coded(8, "side-by-side (half)"),
      "metadata_3d_present": coded(0, "no"), "ext_data_3d": 1}),
    ("an HDMI Forum frame with ALLM",
     frame(0x81, 1, bytes([0xD8, 0x5D, 0xC4, 1, 0x02])),
     {"kind": "vendor"},
     {"oui": "C4-5D-D8", "oui_name": "HDMI Forum", "forum_version": 1, "allm": coded(1, "yes")}),
    ("a wrong checksum",
     bytes([0x82, 2, 13, 0x00]) + bytes(13),
     {"kind": "avi", "checksum_valid": False, "complete": True}, {}),
    ("a packet cut short",
     frame(0x87, 1, bytes(26))[:10],
     {"kind": "hdr", "complete": False, "checksum_valid": False, "length": 26},
     {"eotf": coded(0, "SDR (traditional gamma)")}),
    ("no frame: all zero, as the unit delivers one it has not got",
     bytes(31), {"kind": "none", "name": "no info-frame"}, {}),
    ("an unknown type", frame(0x99, 1, bytes(3)), {"kind": "unknown", "type": 0x99}, {}),
]  # fmt: skip


@pytest.mark.parametrize("packet, header, fields", [row[1:] for row in INFOFRAMES],
                         ids=[row[0] for row in INFOFRAMES])  # fmt: skip
def test_infoframes_decode(packet, header, fields):
    record = infoframe.decode(packet)
    got = record.to_json()
    assert {key: got[key] for key in header} == header
    assert {key: got["fields"].get(key) for key in fields} == fields
    assert bytes.fromhex(got["bytes"]) == packet[: packet[2] + 4]


def _base_block(**changes: int) -> bytearray:
    block = bytearray(128)
    block[0:8] = bytes.fromhex("00FFFFFFFFFFFF00")
    block[8:10] = (0x62, 0xD5)  # "XVU"
    block[10:12] = (0x01, 0x4B)
    block[12:16] = (0x21, 0x0C, 0x35, 0x01)
    block[16], block[17] = 12, 34
    block[18], block[19] = 1, 3
    block[24] = 0x0A  # RGB 4:4:4, the first detailed timing is preferred
    # 1920x1080p60, 148.5 MHz: the preferred timing
    block[54:72] = bytes.fromhex("023A801871382D40582C4500C48E2100001E")
    block[72:90] = bytes.fromhex("000000FC00") + b"Virtual AVR\n "
    block[90:108] = bytes.fromhex("000000FF00") + b"SN42\n        "
    for offset, value in changes.items():
        block[int(offset[1:])] = value
    block[127] = (-sum(block[:127])) % 256
    return block


def test_an_edid_is_summarized():
    block = _base_block()
    got = edid.summary(bytes(block)).to_json()
    assert got["header_valid"] and got["checksum_valid"]
    assert (got["manufacturer"], got["product_code"], got["serial_number"]) == ("XVU", 0x4B01, 0x01350C21)
    assert (got["week"], got["year"], got["model_year"], got["version"]) == (12, 2024, False, "1.3")
    assert (got["monitor_name"], got["serial_text"]) == ("Virtual AVR", "SN42")
    assert got["preferred_timing"] == {
        "width": 1920, "height": 1080, "interlaced": False, "refresh_hz": 60.0,
        "pixel_clock_khz": 148500, "hblank": 280, "vblank": 45, "native": None,
    }  # fmt: skip
    assert (got["extension_count"], got["extension_checksums_valid"]) == (0, [])


EDID_CASES = [
    ("a model year", _base_block(b16=0xFF), {"model_year": True, "week": 255}),
    ("a wrong checksum", bytes(_base_block())[:127] + b"\x00", {"checksum_valid": False}),
    ("a wrong header", bytes([0x01]) + bytes(_base_block())[1:], {"header_valid": False}),
    ("an extension announced but missing", _base_block(b126=1),
     {"extension_count": 1, "extension_checksums_valid": [None]}),
    ("fewer than 128 bytes", bytes(10),
     {"header_valid": False, "checksum_valid": False, "manufacturer": "", "preferred_timing": None}),
]  # fmt: skip


@pytest.mark.parametrize("data, expected", [row[1:] for row in EDID_CASES],
                         ids=[row[0] for row in EDID_CASES])  # fmt: skip
def test_edid_edge_cases(data, expected):
    got = edid.summary(bytes(data)).to_json()
    assert {key: got[key] for key in expected} == expected


def test_the_virtual_units_frames_and_edid_decode(solvic_virtual):
    s = solvic_virtual
    assert all(infoframe.decode(read()).checksum_valid
               for read in (s.spd_infoframe, s.avi_infoframe, s.audio_infoframe,
                            s.hdr_infoframe, s.hvs_infoframe, s.vsi_infoframe))  # fmt: skip
    assert infoframe.decode(s.avi_infoframe()).fields["vic"] == coded(97, "3840x2160p 60 Hz")
    summary = edid.summary(s.edid_tx(0))
    assert summary.monitor_name == "Virtual 4K TV" and summary.extension_checksums_valid == [True]
    assert summary.preferred_timing is not None and summary.preferred_timing.width == 3840


# The vectors that the tool's decoders are tested on too. SOLVIC_TEST_DATA
# points elsewhere (another checkout's tests/data).
SHARED = Path(os.environ.get("SOLVIC_TEST_DATA", Path(__file__).parents[2] / "tests" / "data"))


def _vectors(file: str, key: str) -> list:
    path = SHARED / file
    if not path.is_file():
        return [pytest.param(None, marks=pytest.mark.skip(reason=f"no shared vectors at {path}"))]
    return [pytest.param(vector, id=vector["name"]) for vector in json.loads(path.read_text())[key]]


def _agrees(expected: Any, actual: Any, tolerance: float, where: str = "") -> None:
    """Every expected value is in `actual`: coded fields by their code, numbers
    within `tolerance`, objects and lists member by member."""
    if isinstance(expected, dict):
        assert isinstance(actual, dict), where
        for key, value in expected.items():
            assert key in actual, f"{where}.{key} missing"
            _agrees(value, actual[key], tolerance, f"{where}.{key}")
    elif isinstance(expected, list):
        assert isinstance(actual, list) and len(actual) == len(expected), where
        for i, (e, a) in enumerate(zip(expected, actual)):
            _agrees(e, a, tolerance, f"{where}[{i}]")
    elif isinstance(actual, dict) and "code" in actual:
        assert actual["code"] == expected, where
    elif isinstance(expected, float) or isinstance(actual, float):
        assert actual == pytest.approx(expected, abs=tolerance), where
    else:
        assert actual == expected, where


@pytest.mark.parametrize("vector", _vectors("infoframes.json", "frames"))
def test_shared_infoframe_vectors(vector):
    got = infoframe.decode(bytes.fromhex(vector["bytes"])).to_json()
    _agrees(vector["expect"], got, 1e-4)
    assert not [key for key in vector.get("absent_fields", []) if key in got["fields"]]


@pytest.mark.parametrize("vector", _vectors("edids.json", "edids"))
def test_shared_edid_vectors(vector):
    _agrees(vector["expect"], edid.summary(bytes.fromhex(vector["bytes"])).to_json(), 0.01)


def test_the_decoders_load_when_first_used():
    code = (
        "import sys, solvic\n"
        "assert 'solvic.edid' not in sys.modules and 'solvic.infoframe' not in sys.modules\n"
        "assert {'edid', 'infoframe'} <= set(dir(solvic))\n"
        "assert callable(solvic.edid.summary) and callable(solvic.infoframe.decode)\n"
        "from solvic import *\n"
        "assert edid is solvic.edid and infoframe is solvic.infoframe\n"
        "try:\n"
        "    solvic.no_such_thing\n"
        "except AttributeError as e:\n"
        "    print(e)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "has no attribute 'no_such_thing'" in done.stdout
