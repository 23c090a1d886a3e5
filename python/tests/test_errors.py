"""Failures as exceptions: SolvicError's fields, the library's messages in the
log, and the arguments refused in Python before anything reaches C."""

from __future__ import annotations

import logging
import os
import subprocess
import sys

import pytest

import solvic
from solvic import AnswerFault, BridgeOperation, Failure

from conftest import sent


def _unplug(unit):
    unit.unplug()


# the fault planned on the unit, the call, its failure reason, its message
FAULTS = [
    ("wrong echo", lambda u: u.fault_answer(0, AnswerFault.WRONG_ECHO), "set_cec", Failure.REFUSED,
     "Error Writing values"),
    ("short answer", lambda u: u.fault_answer(0, AnswerFault.SHORT_ANSWER, 1), "version",
     Failure.SHORT_ANSWER, "Error Reading values"),
    # The one slow case: the library waits its full 4 s answer window.
    ("lost answer", lambda u: u.fault_answer(0, AnswerFault.NO_ANSWER), "version", Failure.NO_ANSWER,
     "Error Reading values"),
    ("failed write", lambda u: u.fail_next(BridgeOperation.WRITE), "set_cec", Failure.WRITE,
     "Error Writing values"),
    ("failed queue query", lambda u: u.fail_next(BridgeOperation.CHECK_RX_QUEUE), "status",
     Failure.READ, "Error Reading values"),
    ("held by another program", lambda u: u.fail_next(BridgeOperation.OPEN), "set_cec", Failure.OPEN,
     "Cannot access SOLVIC - check USB connection - close other GUI"),
    ("unplugged", _unplug, "set_cec", Failure.NO_UNIT, None),
]  # fmt: skip


@pytest.mark.parametrize("fault, method, failure, message", [row[1:] for row in FAULTS],
                         ids=[row[0] for row in FAULTS])  # fmt: skip
def test_each_fault_raises_its_failure(solvic_virtual, caplog, capfd, fault, method, failure, message):
    fault(solvic_virtual.unit)
    arguments = (True,) if method.startswith("set_") else ()
    with pytest.raises(solvic.SolvicError) as raised:
        getattr(solvic_virtual, method)(*arguments)
    error = raised.value
    assert error.failure is failure
    assert error.operation in {"setCec", "getSolvicVersion", "getSolvicStatus"}
    assert error.text and error.operation in str(error) and failure.name in str(error)
    logged = [(r.name, r.levelno, r.getMessage(), r.failure) for r in caplog.records]
    assert logged == ([("solvic", logging.WARNING, message, failure)] if message else [])
    assert capfd.readouterr().out == ""


@pytest.mark.skipif(os.name == "nt", reason="read-only by permission bits")
def test_a_change_the_state_file_cannot_keep_raises_and_is_logged(tmp_path):
    """The drop-in reads its state file when it loads, so this runs in a
    Python of its own. The file is read-only (refused as root too): each
    change the unit takes raises, and a reading does not."""
    state = tmp_path / "unit.state"
    kept = "solvic-virtual-state 1\nparameter 38 01\n"
    state.write_text(kept)
    state.chmod(0o444)
    code = (
        "import logging, solvic\n"
        "logging.basicConfig(format='log: %(message)s')\n"
        "with solvic.Solvic(virtual=True) as s:\n"
        "    for change in (lambda: s.set_cec(False), lambda: s.set_input_port(1)):\n"
        "        try:\n"
        "            change()\n"
        "            print('kept')\n"
        "        except solvic.SolvicError as e:\n"
        "            print(e.operation, e.failure.name, e.text)\n"
        "    s.version()\n"
        "    print(s.unit.parameter(0x38), s.unit.parameter(0x19))\n"
        "    for control in (s.unit.unplug, s.unit.reset):\n"
        "        try:\n"
        "            control()\n"
        "            print('kept')\n"
        "        except solvic.SolvicError as e:\n"
        "            print(e.operation, 'read-only' in e.text)\n"
    )
    # The drop-in's report of its file, in the process that writes it: no
    # owner in between (an empty owner program starts none).
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "SOLVIC_VIRTUAL_STATE": str(state),
                               "SOLVIC_OWNER_PROGRAM": ""})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [line.split(" ", 2)[:2] for line in lines[:2]] == [["setCec", "NONE"],
                                                              ["setInputPort", "NONE"]]
    assert all("the unit took it, but" in line and str(state) in line and "read-only" in line
               for line in lines[:2])
    assert lines[2:] == ["0 1",  # the unit did take both
                         "solvicVirtualUnplug True", "solvicVirtualReset True"]
    assert done.stderr.count("log: cannot write the virtual unit's state file") == 4
    assert state.read_text() == kept


def test_a_refused_hdcp_level_names_the_operation(solvic_virtual, wire):
    with pytest.raises(solvic.SolvicError) as raised:
        solvic_virtual.set_hdcp_level(1)
    assert raised.value.operation == "setHdcpLevel"
    assert raised.value.failure is Failure.ARGUMENT
    assert sent(wire) == []


# Refused in Python: nothing reaches the library, so the unit sees no request.
REFUSED_ARGUMENTS = [
    ("write_custom_edid", (0, bytes(10)), ValueError),
    ("write_custom_edid", (0, bytes(257)), ValueError),
    ("write_custom_edid", (0, "x" * 256), TypeError),
    ("write_custom_edid", (256, bytes(256)), ValueError),
    ("edid_rx", (2,), ValueError),
    ("edid_tx", ("0",), TypeError),
    ("set_input_port", (256,), ValueError),
    ("set_input_port", (-1,), ValueError),
    ("set_input_port", (1.0,), TypeError),
    ("set_cec", (2,), ValueError),
    ("set_cec", ("on",), TypeError),
    ("set_autopreset_4k30", (4,), ValueError),
    ("set_autopreset_4k60_hdr", (5,), ValueError),
    ("set_edid_custom_table", (0, 300), ValueError),
    ("send_cec", (b"\x40",), ValueError),
    ("send_cec", (bytes(17),), ValueError),
    ("set_hdr_infoframe", (bytes([0x87, 1, 26, 0]) + bytes(5),), ValueError),
    ("set_hdr_infoframe", (bytes([0x87, 1, 28, 0]) + bytes(28),), ValueError),
    ("set_avi_infoframe", (bytes([0x82, 2, 14, 0]) + bytes(14),), ValueError),
    ("set_vsi_infoframe", (b"\x81\x01",), ValueError),
    # Trailing bytes beyond the length byte's payload: the shorter frame is not sent.
    ("set_hdr_infoframe", (bytes([0x87, 1, 5, 0]) + bytes(8),), ValueError),
    ("set_avi_infoframe", (bytes([0x82, 2, 5, 0]) + bytes(6),), ValueError),
    ("set_vsi_infoframe", (bytes([0x81, 1, 5, 0]) + bytes(7),), ValueError),
    ("set_osd_custom_text", (0, 0, "", True), ValueError),
    ("set_osd_custom_text", (0, 0, "x" * 36, True), ValueError),
    ("set_osd_custom_text", (0, 0, "caf\u00e9", True), ValueError),
    ("set_osd_custom_text", (0, 0, b"a\0b", True), ValueError),
    ("set_osd_custom_text", (0, 0, b"\xff", True), ValueError),
    ("set_osd_custom_text", (0, 0, "tab\there", True), ValueError),
    ("set_osd_custom_text", (70000, 0, "Hi", True), ValueError),
    ("set_osd_param", (1,) * 14, TypeError),
    ("set_osd_param", (256,) + (1,) * 14, ValueError),
    ("set_port0_scale_para", ((0, 9, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0)), ValueError),
    ("set_port0_scale_para", ((0, 0, 5), (0, 0, 0), (0, 0, 0), (0, 0, 0)), ValueError),
    ("set_port0_scale_para", ((0, 0, 0, 1), (0, 0, 0), (0, 0, 0), (0, 0, 0)), ValueError),
    ("set_port1_scale_para", ((0, 0, 0, 2), (0, 0, 0), (0, 0, 0), (0, 0, 0)), ValueError),
    ("set_port1_scale_para", ((0, 0, 0),) * 3, TypeError),
    ("set_answer_wait", (-1,), ValueError),
]


@pytest.mark.parametrize("method, arguments, exception", REFUSED_ARGUMENTS,
                         ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(REFUSED_ARGUMENTS)])  # fmt: skip
def test_bad_arguments_are_refused_before_any_call(solvic_virtual, wire, method, arguments, exception):
    before = solvic_virtual.unit.request_count
    with pytest.raises(exception):
        getattr(solvic_virtual, method)(*arguments)
    assert solvic_virtual.unit.request_count == before
    assert wire == []


def test_a_missing_bridge_library_is_named_and_frees_the_connection(tmp_path):
    missing = tmp_path / "libSiUSBXp.so"
    with pytest.raises(solvic.SolvicError) as raised:
        solvic.Solvic(bridge=missing)
    assert raised.value.operation == "solvicUseBridgeLibrary"
    assert raised.value.failure is Failure.BRIDGE_LIBRARY
    assert str(missing) in raised.value.text
    solvic.Solvic().close()  # the failed one is not live


def test_only_one_solvic_is_live_at_a_time(solvic_virtual):
    with pytest.raises(solvic.AlreadyOpenError, match="close it"):
        solvic.Solvic(virtual=True)
    solvic_virtual.close()
    solvic.Solvic(virtual=True).close()


def test_a_library_that_cannot_be_found_says_where_it_was_looked_for(tmp_path):
    with pytest.raises(solvic.LibraryNotFoundError) as raised:
        solvic.Solvic(library=tmp_path / "libsolvic.so.1")
    assert str(tmp_path) in str(raised.value)
    solvic.Solvic().close()


def test_an_exception_in_the_trace_callback_comes_out_of_the_call(solvic_virtual):
    def failing(direction, data, status):
        raise KeyError("from the callback")

    solvic_virtual.trace(failing)
    with pytest.raises(KeyError, match="from the callback"):
        solvic_virtual.set_cec(True)
    solvic_virtual.trace(None)
    solvic_virtual.set_cec(True)


def test_the_trace_callback_cannot_call_the_library(solvic_virtual):
    solvic_virtual.trace(lambda direction, data, status: solvic_virtual.version())
    with pytest.raises(RuntimeError, match="inside a trace callback"):
        solvic_virtual.set_cec(True)


def test_the_virtual_unit_refuses_what_it_cannot_plan(solvic_virtual):
    unit = solvic_virtual.unit
    with pytest.raises(ValueError):
        unit.fail_next(5)  # no operation has ordinal 5
    with pytest.raises(ValueError):
        unit.fault_answer(0, 4)
    with pytest.raises(ValueError):
        unit.arrange_devices(["a,b"])
    solvic_virtual.close()
    plain = solvic.Solvic()
    try:
        with pytest.raises(RuntimeError, match="virtual=True"):
            plain.unit
    finally:
        plain.close()
