"""Each family of exports from Python, against the virtual unit: what the unit
receives and what the caller gets back."""

from __future__ import annotations

import inspect
import logging
import re

import pytest

import solvic
from solvic import Parameter as P
from solvic._library import SIGNATURES

from conftest import opened, sent

# method, arguments, {parameter id: the value the unit holds afterwards}
SETTINGS = [
    ("set_edid_mode", (5,), {P.EDID_MODE: 5}),
    ("set_edid_algo", (2,), {P.EDID_ALGO: 2}),
    ("set_edid_custom_table", (3, 4), {P.EDID_CUSTOM_TABLE_FIRST: 3, P.EDID_CUSTOM_TABLE_SECOND: 4}),
    ("set_edid_audio_flags", (7,), {P.EDID_AUDIO_FLAGS: 7}),
    ("set_edid_bt2020", (True,), {P.EDID_BT2020: 1}),
    ("set_edid_yuv", (True,), {P.EDID_YUV: 1}),
    ("set_edid_3d", (solvic.State.ON,), {P.EDID_3D: 1}),
    ("set_edid_hdr", (2,), {P.EDID_HDR: 2}),
    ("set_edid_dolby_vision", (True, False, True), {P.EDID_DOLBY_VISION: 0b101}),
    ("set_input_port", (1,), {P.INPUT_PORT: 1}),
    ("set_auto_switch", (False,), {P.AUTO_SWITCH: 0}),
    ("set_auto_switch_prio", (True,), {P.AUTO_SWITCH_PRIO: 1}),
    ("set_hdcp_level", (2,), {P.HDCP_LEVEL: 2}),
    ("set_htpc_mode", (True,), {P.HTPC_MODE: 1}),
    ("set_hot_plug", (), {P.HOT_PLUG: 1}),
    ("set_scale", (3,), {P.SCALE: 3}),
    ("set_autopreset_4k30", (solvic.AutoPreset4k30.PRESET_1,), {P.AUTOPRESET_4K30: 0}),
    ("set_autopreset_4k60", (2,), {P.AUTOPRESET_4K60: 6}),
    ("set_autopreset_4k60_hdr", (4,), {P.AUTOPRESET_4K60_HDR: 7}),
    ("set_auto_scale_no_upscale", (True,), {P.AUTO_SCALE_NO_UPSCALE: 1}),
    ("set_hdr_custom", (True,), {P.HDR_CUSTOM: 1}),
    ("set_hdr_disable", (True,), {P.HDR_DISABLE: 1}),
    ("set_avi_custom", (True,), {P.AVI_CUSTOM: 1}),
    ("set_avi_disable", (True,), {P.AVI_DISABLE: 1}),
    ("set_vsi_custom", (True,), {P.VSI_CUSTOM: 1}),
    ("set_vsi_disable", (True,), {P.VSI_DISABLE: 1}),
    ("set_logo_led", (False,), {P.LOGO_LED: 0}),
    ("set_oled", (False,), {P.OLED: 0}),
    ("set_oled_reverse", (True,), {P.OLED_REVERSE: 1}),
    ("set_oled_rotate", (True,), {P.OLED_ROTATE: 1}),
    ("set_oled_fade_value", (200,), {P.OLED_FADE_VALUE: 200}),
    ("set_oled_menu_page", (3,), {P.OLED_MENU_PAGE: 3}),
    ("set_cec", (False,), {P.CEC: 0}),
    ("set_cec_la", (9,), {P.CEC_LA: 9}),
    ("set_baud_rate", (2,), {P.BAUD_RATE: 2}),
    ("set_arc_hbr", (True,), {P.ARC_HBR: 1}),
    ("set_factory_reset", (1,), {P.FACTORY_RESET: 1}),
]


@pytest.mark.parametrize("method, arguments, expected", SETTINGS, ids=[row[0] for row in SETTINGS])
def test_each_setting_reaches_its_parameter(solvic_virtual, method, arguments, expected):
    getattr(solvic_virtual, method)(*arguments)
    assert {id: solvic_virtual.unit.parameter(id) for id in expected} == expected


def test_a_setting_sends_its_frame(solvic_virtual, wire):
    solvic_virtual.set_cec(False)
    assert sent(wire) == [bytes.fromhex("10 04 E0 38 00")]


def _checksum_ok(frame: bytes) -> bool:
    return sum(frame[: frame[2] + 4]) % 256 == 0


# method, length, what the virtual unit's block holds
READERS = [
    ("version", 18, lambda b: b.startswith(b"1.00 virtual")),
    ("status", 62, lambda b: b[5] == 1 and b[15] == 0x0F),
    ("status_rx0", 62, lambda b: b[0] == 0 and b[5:9] == bytes.fromhex("0F00 0870")),
    ("status_rx1", 62, lambda b: b[0] == 1 and b[5:9] == bytes.fromhex("0780 0438")),
    ("status_rx0_audio", 31, lambda b: b[0] == 0 and b[3] == 2),
    ("status_rx1_audio", 31, lambda b: b[0] == 1 and b[3] == 8),
    ("status_tx0", 62, lambda b: b[0] == 0 and b[1] == 1),
    ("status_tx1", 62, lambda b: b[0] == 1 and b[1] == 1),
    ("status_tx0_sink", 62, lambda b: b[6:19].startswith(b"Virtual 4K TV")),
    ("status_tx1_sink", 62, lambda b: b[6:19].startswith(b"Virtual AVR")),
    ("spd_infoframe", 31, lambda b: b[:3] == bytes([0x83, 1, 25]) and _checksum_ok(b)),
    ("avi_infoframe", 17, lambda b: b[:3] == bytes([0x82, 2, 13]) and _checksum_ok(b)),
    ("audio_infoframe", 31, lambda b: b[:3] == bytes([0x84, 1, 10]) and _checksum_ok(b)),
    ("hdr_infoframe", 31, lambda b: b[:3] == bytes([0x87, 1, 26]) and _checksum_ok(b)),
    ("hvs_infoframe", 31, lambda b: b[:3] == bytes([0x81, 1, 5]) and b[4:7] == bytes([3, 0x0C, 0])),
    ("vsi_infoframe", 31, lambda b: b[:3] == bytes([0x81, 1, 5]) and b[4:7] == bytes([0xD8, 0x5D, 0xC4])),
]


@pytest.mark.parametrize("method, length, holds", READERS, ids=[row[0] for row in READERS])
def test_each_reader_returns_its_block(solvic_virtual, method, length, holds):
    block = getattr(solvic_virtual, method)()
    assert isinstance(block, bytes) and len(block) == length
    assert holds(block), block.hex(" ")


def test_an_edid_read_writes_back_and_reads_back_identical(solvic_virtual):
    edid = solvic_virtual.edid_rx(0)
    assert len(edid) == 256 and edid[:8] == bytes.fromhex("00FFFFFFFFFFFF00")
    assert b"Solvic Rx0" in edid
    assert solvic_virtual.edid_rx(1) != edid
    solvic_virtual.write_custom_edid(0, bytearray(edid))
    assert solvic_virtual.edid_tx(0) == edid
    assert solvic_virtual.status_tx0_sink()[6:16] == b"Solvic Rx0"


def test_scaler_ports_send_their_parameter_blocks(solvic_virtual, wire):
    solvic_virtual.set_port0_scale_para((5, 8, 4), (7, 0, 0), solvic.ScalerEntry(2, 1, 1, reso=1), (3, 2, 2))
    solvic_virtual.set_port1_scale_para((1, 0, 0, 1), (2, 0, 0, 0), (3, 0, 0), (4, 0, 0))
    port0, port1 = sent(wire)
    assert port0 == bytes.fromhex(
        "10 17 E7 70 61 72 61 6D 20 30 05 00 21 05 07 00 23 06 02 01 02 01 03 00 06 03"
    )
    assert port1[3:10] == b"param 1" and port1[10:14] == bytes([1, 1, 0x23, 0x06])


def test_the_on_screen_display_sends_text_and_parameters(solvic_virtual, wire):
    solvic_virtual.set_osd_custom_text(258, 772, "Hi", True)
    solvic_virtual.set_osd_param(1, 258, 772, 4, 5, 6, 7, 8, 9, 1, 300, 0, -1, 14, 15)
    text, parameters = sent(wire)
    assert text == bytes.fromhex("10 10 EC 6F 73 64 74 65 78 74 20 02 01 01 02 03 04 48 69")
    assert len(parameters) == 40
    assert parameters[:21] == bytes.fromhex("10 25 EB 6F 73 64 70 61 72 61 6D 20 01 09 0E 04 05 06 07 08 0F")
    assert parameters[28:] == bytes.fromhex("01 02 03 04 00 01 01 2C 00 00 FF FF")


def test_injected_frames_and_cec_messages_reach_the_unit(solvic_virtual, caplog):
    caplog.set_level(logging.INFO, logger="solvic")
    hdr = bytearray(solvic_virtual.hdr_infoframe()[:30])
    hdr[8] ^= 0x01  # another mastering primary; the unit fixes the checksum
    solvic_virtual.set_hdr_infoframe(bytes(hdr))
    solvic_virtual.send_cec(b"\x40\x04")
    log = solvic_virtual.unit.injections()
    assert [entry.payload for entry in log] == [bytes(hdr), b"\x40\x04"]
    assert solvic_virtual.hdr_infoframe()[8] == hdr[8]
    assert [(r.levelno, r.getMessage()) for r in caplog.records] == [
        (logging.INFO, "Infoframe values written...")
    ]


def test_a_held_connection_opens_the_unit_once(solvic_virtual, wire):
    with solvic_virtual:
        solvic_virtual.check_usb()
        solvic_virtual.version()
        solvic_virtual.set_cec(True)
        assert solvic_virtual.unit.open_handles == 1
    assert opened(wire) == 1
    assert solvic_virtual.closed


def test_host_integration_lists_devices_and_names_the_library(solvic_virtual):
    solvic_virtual.unit.arrange_devices(["0001", "2025"])
    assert solvic_virtual.list_devices() == [
        solvic.Device(0, "0001", False, "virtual:other-0", "USB bridge (virtual)"),
        solvic.Device(1, "2025", True, "virtual:0", "Solvic (virtual)", 0, True),
    ]
    assert solvic_virtual.library_version() == "1.2.0"
    solvic_virtual.set_answer_wait(100)
    assert solvic_virtual.version().startswith(b"1.00")
    solvic_virtual.set_answer_wait(0)


def test_every_export_has_a_method():
    # The class and the modules of the mixins it is made of.
    modules = {inspect.getmodule(part) for part in solvic.Solvic.__mro__[:-1]}
    source = "".join(inspect.getsource(module) for module in modules)
    called = set(re.findall(r"\b[a-z][A-Za-z0-9]+\b", source))
    assert set(SIGNATURES) - called == set()


def test_a_bridge_library_chosen_by_path_is_used(solvic_virtual):
    path = solvic_virtual.unit.path
    solvic_virtual.close()
    with solvic.Solvic(bridge=path) as s:
        assert s.version().startswith(b"1.00")
        with pytest.raises(solvic.SolvicError) as raised:
            s.use_bridge_library(path)  # not while the connection is held
        assert raised.value.failure is solvic.Failure.ARGUMENT
