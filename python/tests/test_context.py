"""The context manager holds one connection and releases it on every path."""

from __future__ import annotations

import subprocess
import sys

import pytest

import solvic

from conftest import opened


def test_the_block_holds_one_connection_and_closes_it(solvic_virtual, wire):
    with solvic_virtual as s:
        s.version()
        s.status()
        assert s.unit.open_handles == 1
    assert solvic_virtual.unit.open_handles == 0
    assert [d for d, _, _ in wire if d >= solvic.TraceDirection.OPENED] == [
        solvic.TraceDirection.OPENED,
        solvic.TraceDirection.CLOSED,
    ]


def test_an_exception_in_the_block_still_closes(solvic_virtual):
    unit = solvic_virtual.unit
    with pytest.raises(ZeroDivisionError):
        with solvic_virtual as s:
            s.version()
            1 / 0
    assert unit.open_handles == 0 and solvic_virtual.closed
    solvic.Solvic(virtual=True).close()


def test_a_failure_in_the_block_closes_and_the_unit_recovers(solvic_virtual):
    unit = solvic_virtual.unit
    with pytest.raises(solvic.SolvicError) as raised:
        with solvic_virtual as s:
            s.version()
            unit.unplug()
            s.version()
    assert raised.value.failure in {solvic.Failure.WRITE, solvic.Failure.READ, solvic.Failure.NO_ANSWER}
    assert "usbClose" in raised.value.text  # the held connection stays dead until it is closed
    assert unit.open_handles == 0
    unit.plug()
    with solvic.Solvic(virtual=True) as again:
        assert again.version().startswith(b"1.00")


def test_entering_without_a_unit_raises_and_frees_the_connection(solvic_virtual, wire):
    solvic_virtual.unit.unplug()
    with pytest.raises(solvic.SolvicError) as raised:
        with solvic_virtual:
            pytest.fail("the block must not run")
    assert raised.value.operation == "usbOpen"
    assert raised.value.failure is solvic.Failure.NO_UNIT
    assert solvic_virtual.closed and opened(wire) == 0
    solvic.Solvic(virtual=True).close()


def test_a_connection_left_open_is_closed_at_exit():
    code = (
        "import atexit\n"
        "atexit.register(lambda: print(s.unit.open_handles, s.closed))\n"
        "import solvic\n"
        "s = solvic.Solvic(virtual=True)\n"
        "s.usb_open()\n"
        "s.version()\n"
        "print(s.unit.open_handles, s.closed)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["1 False", "0 True"]


def test_a_session_reads_sets_and_writes_back_over_one_connection():
    with solvic.Solvic(virtual=True) as s:
        opens: list = []
        s.trace(lambda direction, data, status: opens.append(direction))
        assert len(s.version()) == 18
        s.set_cec(True)
        assert len(s.status_rx0()) == 62
        edid = s.edid_rx(0)
        assert len(edid) == 256
        s.write_custom_edid(2, edid)
        with pytest.raises(solvic.SolvicError, match="setHdcpLevel"):
            s.set_hdcp_level(1)
        before = s.unit.request_count
        with pytest.raises(ValueError):
            s.write_custom_edid(2, edid[:10])
        assert s.unit.request_count == before
    assert opens.count(solvic.TraceDirection.OPENED) == 1
    assert opens[-1] == solvic.TraceDirection.CLOSED
