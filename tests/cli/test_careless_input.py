"""The tool under careless input: settings given empty or out of range, text
files as editors save them, files one byte past a limit, and a batch whose
failing lines differ in how they fail."""
import json
import os
import socket
import subprocess

import pytest

TOOL = os.environ["SOLVIC_TOOL"]
# No answer latency: the EDID writes are many frames.
FAST = {"SOLVIC_VIRTUAL_LATENCY_MS": "0"}


class Unit:
    def __init__(self, tmp_path):
        self.dir = tmp_path
        self.state = tmp_path / "unit.state"
        self.env = {**{k: v for k, v in os.environ.items() if not k.startswith("SOLVIC_VIRTUAL")},
                    **FAST}

    def run(self, *args, env=None, input=None, state=True):
        command = [TOOL, "--virtual"] + (["--state", str(self.state)] if state else []) + list(args)
        return subprocess.run(command, capture_output=True, env={**self.env, **(env or {})},
                              input=input, timeout=30)

    def ok(self, *args, **kw):
        result = self.run(*args, **kw)
        assert result.returncode == 0, (args, result.stderr)
        return result

    def state_lines(self, prefix):
        if not self.state.exists():
            return []
        return [l for l in self.state.read_text().splitlines() if l.startswith(prefix)]


@pytest.fixture
def unit(tmp_path):
    return Unit(tmp_path)


# ---- quiet defaults that hid a mistake ----------------------------------

@pytest.mark.parametrize("units", ["0", "-1", "1000", "99999999999", "2abc", ""])
def test_a_number_of_virtual_units_out_of_range_is_a_usage_error(unit, units):
    result = unit.run("version", env={"SOLVIC_VIRTUAL_UNITS": units})
    assert result.returncode == 2 and b"1 to 8" in result.stderr, result.stderr


def test_an_empty_unit_and_a_socket_as_state_are_usage_errors(unit, tmp_path):
    result = unit.run("--unit", "", "version")
    assert result.returncode == 2 and b"--unit" in result.stderr, result.stderr
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(tmp_path / "sock"))
    result = subprocess.run([TOOL, "--virtual", "--state", str(tmp_path / "sock"), "version"],
                            capture_output=True, text=True, env=unit.env, timeout=30)
    assert result.returncode == 2 and "is a socket" in result.stderr, result.stderr


def test_a_link_name_that_is_only_the_start_of_one_chooses_no_unit(unit):
    two = {"SOLVIC_VIRTUAL_UNITS": "2"}
    unit.ok("set", "cec", "on", env=two)
    for link in ("virtual:", "virtual", "virtual:1x"):
        result = unit.run("--unit", link, "set", "cec", "off", env=two)
        assert result.returncode == 1 and link.encode() in result.stderr, result.stderr
    assert unit.state_lines("parameter 38 ") == ["parameter 38 01"]
    assert not (unit.dir / "unit.state.1").exists()


# ---- numbers and lists in the environment and on the command line ------
# Each refused with exit 2 and the range it takes, before the drop-in is
# loaded: nothing reaches the unit, so no state file is written.

def cases(variable, accepted, *values):
    return [(variable, value, accepted) for value in values]


BAD_VARIABLES = (
    cases("SOLVIC_RECORD_MAX_MB", "from 1 to 4096", "0", "-1", "abc", "4097", "", "1e3")
    + cases("SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS", "from 0 to 600000", "-1", "600001", "x", " 5")
    + cases("SOLVIC_VIRTUAL_LATENCY_MS", "from 0 to 60000", "nan", "inf", "60001", "1.5", "0x10")
    + cases("SOLVIC_VIRTUAL_DEVICES", "at most 16 serial strings of 1 to 64 characters",
            ",,,", "2025,", "0001,,2025", ",".join(["2025"] * 17), "S" * 65)
    + cases("SOLVIC_VIRTUAL_REPLAY_SPEED", "0 (as fast as asked) or 1", "2", "fast", "")
    + cases("SOLVIC_VIRTUAL_UNITS", "from 1 to 8", "9", "nan"))


@pytest.mark.parametrize("variable,value,accepted", BAD_VARIABLES)
def test_a_bad_number_or_list_in_the_environment_is_refused_with_its_range(unit, variable, value,
                                                                          accepted):
    result = unit.run("set", "cec", "on", env={variable: value})
    assert result.returncode == 2, result.stderr
    assert f"{variable} is ".encode() in result.stderr and accepted.encode() in result.stderr
    assert not unit.state.exists()


@pytest.mark.parametrize("variable,value", [
    ("SOLVIC_RECORD_MAX_MB", "1"), ("SOLVIC_RECORD_MAX_MB", "4096"),
    ("SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS", "0"), ("SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS", "600000"),
    ("SOLVIC_VIRTUAL_LATENCY_MS", "000"), ("SOLVIC_VIRTUAL_REPLAY_SPEED", "1"),
    ("SOLVIC_VIRTUAL_DEVICES", "S" * 64 + ",2025"), ("SOLVIC_VIRTUAL_DEVICES", ",".join(["2025"] * 16))])
def test_the_ends_of_each_range_are_taken(unit, variable, value):
    unit.ok("set", "cec", "on", env={variable: value})
    assert unit.state_lines("parameter 38 ") == ["parameter 38 01"]


BAD_OPTIONS = [
    (("watch", "--interval", "nan", "--count", "2", "version"), "--interval", "from 0.01 to 3600"),
    (("watch", "--interval", "inf", "version"), "--interval", "from 0.01 to 3600"),
    (("watch", "--interval", "0.001", "version"), "--interval", "from 0.01 to 3600"),
    (("watch", "--interval", "1e-1", "version"), "--interval", "from 0.01 to 3600"),
    (("watch", "--count", "1e3", "version"), "--count", "from 0 to 2147483647"),
    (("watch", "--count", "-1", "version"), "--count", "from 0 to 2147483647"),
    (("osd", "text", "hi", "--first", "65536"), "--first", "from 0 to 65535"),
    (("osd", "text", "hi", "--second", " 5"), "--second", "from 0 to 65535"),
    (("osd", "params", "nan") + ("0",) * 14, "p1", "from 0 to 255"),
    (("factory-reset", "256", "--yes"), "level", "from 0 to 255"),
    (("edid", "custom-table", "1.5", "0"), "first", "from 0 to 255"),
    (("edid", "put", "0x100", "edid.bin"), "target", "from 0 to 255"),
    (("scaler", "port0", "256") + ("0",) * 13, "port1", "from 0 to 255"),
]


@pytest.mark.parametrize("args,option,accepted", BAD_OPTIONS)
def test_a_bad_number_in_an_option_is_refused_with_its_range(unit, args, option, accepted):
    result = unit.run(*args)
    assert result.returncode == 2, result.stderr
    assert f"{option}: ".encode() in result.stderr and accepted.encode() in result.stderr
    assert result.stdout == b"" and not unit.state.exists()


@pytest.mark.parametrize("args", [
    ("watch", "--interval", "0.01", "--count", "2", "version"),
    ("watch", "--interval", "3600", "--count", "1", "version"),
    ("watch", "--interval", ".5", "--count", "1", "version"),
    ("osd", "text", "hi", "--first", "65535", "--second", "0xFFFF"),
    ("factory-reset", "255", "--yes")])
def test_an_option_takes_the_ends_of_its_range(unit, args):
    unit.ok(*args)


def test_a_whole_number_with_leading_zeros_is_decimal_and_0x_is_hex(unit):
    # Ten, not octal eight; sixteen: the frame on the wire says which.
    result = unit.ok("--trace", "osd", "text", "hi", "--first", "010", "--second", "0x10")
    assert b"20 02 01 00 0A 00 10 68 69" in result.stderr, result.stderr


def test_doctor_names_each_bad_variable_and_what_is_done_instead(unit):
    result = unit.run("--json", "doctor", env={"SOLVIC_RECORD_MAX_MB": "0",
                                                "SOLVIC_VIRTUAL_LATENCY_MS": "x"})
    assert result.returncode == 1, result.stderr
    checks = json.loads(result.stdout)["checks"]
    found = [c for c in checks if c["check"] == "environment"]
    assert [c["ok"] for c in found] == [False, False]
    assert "SOLVIC_RECORD_MAX_MB is \"0\"" in found[0]["detail"]
    assert "the library ignores it and records up to 64 MB" in found[0]["detail"]
    assert "the virtual unit ignores it and answers after 1 ms" in found[1]["detail"]
    # The other checks run with the defaults that hold.
    assert checks[-1]["check"] == "firmware" and checks[-1]["ok"]


# ---- text files as editors save them ------------------------------------

MARKS = [("utf-8 mark", "\ufeff", "utf-8"), ("utf-16", "\ufeff", "utf-16-le"),
         ("utf-16 big-endian", "\ufeff", "utf-16-be")]


@pytest.mark.parametrize("name,mark,encoding", MARKS)
def test_a_cec_file_saved_with_a_byte_order_mark_sends_its_hex(unit, tmp_path, name, mark,
                                                               encoding):
    path = tmp_path / "message.txt"
    path.write_bytes((mark + "40 04\r\n").encode(encoding))
    result = unit.ok("--json", "cec", "send", "-f", str(path))
    assert b'"40 04"' in result.stdout or b'"4004"' in result.stdout, result.stdout
    assert unit.state_lines("injection ea ") == ["injection ea 4004"]


@pytest.mark.parametrize("name,mark,encoding", MARKS)
def test_an_edid_hex_file_saved_with_a_byte_order_mark_is_read(unit, tmp_path, name, mark,
                                                              encoding):
    edid = unit.ok("edid", "get", "rx", "1", "--raw").stdout
    path = tmp_path / "edid.txt"
    path.write_bytes((mark + edid.hex() + "\r\n").encode(encoding))
    assert b"Solvic Rx1" in unit.ok("edid", "decode", str(path)).stdout
    if encoding == "utf-8":  # the same reader for the unit; one write is enough
        unit.ok("edid", "put", "0", str(path))
        assert unit.state_lines("edid 00 ") == ["edid 00 " + edid.hex()]


@pytest.mark.parametrize("args", [("cec", "send", "-f"), ("edid", "put", "0"), ("batch",),
                                  ("infoframe", "decode", "--file")])
def test_utf16_without_a_mark_is_named_and_nothing_is_sent(unit, tmp_path, args):
    path = tmp_path / "no-mark.txt"
    path.write_bytes("40 04\r\nversion\r\n".encode("utf-16-le"))
    result = unit.run("--trace", *args, str(path))
    assert result.returncode == 2 and b"UTF-16 without a byte order mark" in result.stderr
    assert b"> sent" not in result.stderr


def test_a_text_file_that_is_no_hex_is_never_sent_as_a_message(unit, tmp_path):
    path = tmp_path / "notes.txt"
    path.write_bytes("\ufeffmy notes\r\n".encode("utf-8"))
    for text in (path.read_bytes(), b"my notes\n"):
        path.write_bytes(text)
        result = unit.run("--trace", "cec", "send", "-f", str(path))
        assert result.returncode == 2 and b"not hexadecimal" in result.stderr, result.stderr
        assert b"> sent" not in result.stderr


# ---- one past a limit ---------------------------------------------------

def test_edid_put_takes_128_or_256_bytes_and_nothing_between(unit, tmp_path):
    edid = unit.ok("edid", "get", "rx", "1", "--raw").stdout
    for size in (129, 200, 255, 257):
        path = tmp_path / f"{size}.bin"
        path.write_bytes((edid * 2)[:size])
        result = unit.run("--trace", "edid", "put", "0", str(path))
        assert result.returncode == 2 and str(size).encode() in result.stderr, (size, result.stderr)
        assert b"> sent" not in result.stderr
    assert unit.state_lines("edid 00 ") == []


def test_a_batch_line_of_exactly_the_cap_runs_and_one_byte_more_does_not(unit):
    at_cap = b"#" + b"x" * (65536 - 1) + b"\nset cec on\n"
    unit.ok("batch", input=at_cap)
    assert unit.state_lines("parameter 38 ") == ["parameter 38 01"]
    past = b"#" + b"x" * 65536 + b"\nset cec off\n"
    result = unit.run("batch", "--keep-going", input=past)
    assert result.returncode == 2 and b"line 1" in result.stderr and b"65536" in result.stderr
    assert unit.state_lines("parameter 38 ") == ["parameter 38 01"]


def test_keep_going_exits_with_the_worst_status_of_its_lines(unit, tmp_path):
    edid = tmp_path / "edid.bin"
    edid.write_bytes(unit.ok("edid", "get", "rx", "1", "--raw").stdout)
    # A usage error (2), then a target the unit refuses (1), then a success.
    lines = f"set cec bogus\nedid put 7 {edid}\nversion\n".encode()
    result = unit.run("batch", "--keep-going", input=lines)
    assert result.returncode == 2, result.stderr
    assert b"firmware 1.00 virtual" in result.stdout
