"""The built solvic tool end to end against the virtual unit's drop-in:
what a user sees (standard output, standard error, exit status) and what the
unit received (its state file)."""
import json
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import time

import pytest

TOOL = os.environ["SOLVIC_TOOL"]
DATA = os.environ["SOLVIC_TEST_DATA_DIR"]


def vector(collection, kind, name):
    with open(os.path.join(DATA, collection)) as f:
        for v in json.load(f)[kind]:
            if v["name"] == name:
                return bytes.fromhex(v["bytes"])
    raise KeyError(name)


class Unit:
    """One virtual unit across runs of the tool, through its state file."""

    def __init__(self, tmp_path):
        self.dir = tmp_path
        self.state = tmp_path / "unit.state"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("SOLVIC_VIRTUAL") and k != "LD_LIBRARY_PATH"}

    def run(self, *args, input=None, virtual=True, env=None, binary=False):
        command = [TOOL] + (["--virtual", "--state", str(self.state)] if virtual else []) + list(args)
        return subprocess.run(command, input=input, capture_output=True, text=not binary,
                              env={**self.env, **(env or {})}, timeout=60)

    def ok(self, *args, **kw):
        result = self.run(*args, **kw)
        assert result.returncode == 0, (args, result.stdout, result.stderr)
        return result

    def json(self, *args, **kw):
        return json.loads(self.ok("--json", *args, **kw).stdout)

    def lines(self, prefix):
        if not self.state.exists():
            return []
        return [l for l in self.state.read_text().splitlines() if l.startswith(prefix)]

    def parameter(self, pid):
        found = self.lines("parameter %02x " % pid)
        return int(found[0].split()[2], 16) if found else None


@pytest.fixture
def unit(tmp_path):
    return Unit(tmp_path)


# ---- reading ------------------------------------------------------------

def test_version_as_text_and_json(unit):
    assert "firmware 1.00 virtual" in unit.ok("version").stdout
    version = unit.json("version")
    assert version["firmware"] == "1.00 virtual"
    assert version["library"] == "1.2.0"
    assert bytes.fromhex(version["bytes"]).startswith(b"1.00 virtual\0")


@pytest.mark.parametrize("block,size", [
    ("general", 62), ("rx0", 62), ("rx1", 62), ("rx0-audio", 31), ("rx1-audio", 31),
    ("tx0", 62), ("tx1", 62), ("tx0-sink", 62), ("tx1-sink", 62)])
def test_every_status_block(unit, block, size):
    status = unit.json("status", block)
    assert status["block"] == block and status["size"] == size
    assert len(bytes.fromhex(status["bytes"])) == size
    dump = unit.ok("status", block).stdout
    assert re.search(r"^0000  ([0-9a-f]{2} ){8} ([0-9a-f]{2} ){7}[0-9a-f]{2}  \|", dump, re.M)


def test_status_shows_what_the_unit_reports(unit):
    rx0 = bytes.fromhex(unit.json("status", "rx0")["bytes"])
    assert rx0[0:2] == b"\x00\x01" and int.from_bytes(rx0[5:7], "big") == 3840
    sink = bytes.fromhex(unit.json("status", "tx1-sink")["bytes"])
    assert b"Virtual AVR" in sink


@pytest.mark.parametrize("kind,decoded", [
    ("spd", {"kind": "spd", "vendor": "Virtual"}),
    ("avi", {"kind": "avi", "vic": 97}),
    ("audio", {"kind": "audio", "channel_count": 2}),
    ("hdr", {"kind": "hdr", "max_cll": 1000}),
    ("hvs", {"kind": "vendor", "oui": "00-0C-03"}),
    ("vsi", {"kind": "vendor", "oui": "C4-5D-D8"})])
def test_every_info_frame_decoded(unit, kind, decoded):
    frame = unit.json("infoframe", "get", kind)
    assert frame["frame"] == kind and frame["checksum_valid"] is True
    assert frame["kind"] == decoded.pop("kind")
    for key, value in decoded.items():
        field = frame["fields"][key]
        assert (field["code"] if isinstance(field, dict) else field) == value


def test_hdr_text_names_the_fields_and_the_checksum(unit):
    text = unit.ok("infoframe", "get", "hdr").stdout
    for words in ("type 0x87", "checksum valid", "SMPTE ST 2084", "MaxCLL", "1000 cd/m2", "MaxFALL"):
        assert words in text


@pytest.mark.parametrize("side,which,name", [
    ("tx", "0", "Virtual 4K TV"), ("tx", "1", "Virtual AVR"),
    ("rx", "0", "Solvic Rx0"), ("rx", "1", "Solvic Rx1")])
def test_every_edid_summarized(unit, side, which, name):
    summary = unit.json("edid", "get", side, which)
    assert summary["monitor_name"] == name and summary["manufacturer"] == "XVU"
    assert summary["checksum_valid"] is True and summary["extension_count"] == 1
    assert "Preferred timing" in unit.ok("edid", "get", side, which).stdout


def test_raw_and_output_file_give_the_bytes(unit, tmp_path):
    raw = unit.ok("edid", "get", "rx", "1", "--raw", binary=True).stdout
    assert len(raw) == 256 and raw[:8] == b"\x00\xff\xff\xff\xff\xff\xff\x00"
    out = tmp_path / "e.bin"
    summary = unit.ok("edid", "get", "rx", "1", "-o", str(out)).stdout
    assert out.read_bytes() == raw and "Solvic Rx1" in summary
    assert unit.ok("version", "--raw", binary=True).stdout.startswith(b"1.00 virtual")


@pytest.mark.skipif(not shutil.which("edid-decode"), reason="edid-decode is not installed")
def test_decode_adds_the_text_of_edid_decode(unit):
    result = unit.ok("edid", "get", "tx", "0", "--decode")
    assert "EDID conformity: PASS" in result.stdout and "Virtual 4K TV" in result.stdout
    decoded = unit.json("edid", "get", "tx", "0", "--decode")
    assert decoded["edid_decode"]["exit_status"] == 0


# ---- changing the unit --------------------------------------------------

@pytest.mark.parametrize("args,pid,value", [
    (("cec", "off"), 0x38, 0), (("cec", "ON"), 0x38, 1),
    (("input-port", "rx1"), 0x19, 1), (("input-port", "0x02"), 0x19, 2),
    (("autopreset-4k60", "2"), 0x2F, 6),  # the preset index is mapped to the unit's byte
    (("hdcp-level", "0"), 0x1E, 0), (("oled-fade", "200"), 0x36, 200)])
def test_settings_reach_the_unit(unit, args, pid, value):
    result = unit.json("set", *args)
    assert result["ok"] is True and result["setting"] == args[0]
    assert unit.parameter(pid) == value


def test_edid_written_from_a_file_reads_back_identical(unit, tmp_path):
    edid = vector("edids.json", "edids", "tv-2160p60-cta")
    path = tmp_path / "tv.bin"
    path.write_bytes(edid)
    result = unit.run("edid", "put", "1", str(path))
    assert result.returncode == 0, result.stderr
    assert "Family TV 4K" in result.stdout
    assert result.stderr == ""  # no progress bar on a pipe
    assert unit.ok("edid", "get", "tx", "1", "--raw", binary=True).stdout == edid
    assert b"Family TV 4K" in bytes.fromhex(unit.json("status", "tx1-sink")["bytes"])


def test_edid_write_shows_progress_on_a_terminal(unit, tmp_path):
    path = tmp_path / "e.bin"
    path.write_bytes(vector("edids.json", "edids", "monitor-1080p-edid14") + bytes(128))
    master, slave = pty.openpty()
    process = subprocess.Popen([TOOL, "--virtual", "--state", str(unit.state), "edid", "put", "0", str(path)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave, env=unit.env)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    assert process.wait(timeout=30) == 0
    os.close(master)
    assert b"writing EDID [" in seen and b"100%" in seen
    assert b"Test Monitor" in process.stdout.read()


def test_info_frame_sent_from_a_file_is_what_the_unit_then_delivers(unit, tmp_path):
    frame = vector("infoframes.json", "frames", "hdr10-p3-d65-4000nit")
    path = tmp_path / "hdr.bin"
    path.write_bytes(frame)
    sent = unit.run("--json", "infoframe", "send", "hdr", "--file", str(path))
    assert sent.returncode == 0
    assert json.loads(sent.stdout)["sent"] is True  # JSON intact beside the library's message
    assert "Infoframe values written" in sent.stderr
    hdr = unit.json("infoframe", "get", "hdr")
    assert hdr["fields"]["max_cll"] == 3329 and hdr["fields"]["max_mastering_luminance"] == 4000


def test_info_frame_sent_as_hex_with_a_computed_checksum(unit):
    avi = "82 02 0d 00 30 a8 00 20 00 00 00 00 00 00 00 00 00"
    unit.ok("infoframe", "send", "avi", *avi.split(), "--fix-checksum")
    frame = unit.json("infoframe", "get", "avi")
    assert frame["fields"]["vic"]["code"] == 32 and frame["fields"]["colour_format"]["code"] == 1


def test_cec_scaler_and_osd_reach_the_unit(unit):
    unit.ok("cec", "send", "40", "04")
    assert unit.lines("injection ea 4004")
    unit.ok("scaler", "port0", *"1 0 0 2 1 1 3 1 2 2 4 0 8 4".split())
    # CS and DC values become the unit's code bytes.
    assert unit.lines("scaler 00 01002306020002010301060304002105")
    unit.ok("osd", "text", "Hello", "--first", "258", "--second", "772", "--state", "off")
    assert unit.lines("osd-text 0102 0304 00 48656c6c6f")
    unit.ok("osd", "params", *[str(n) for n in range(1, 16)])
    assert unit.lines("osd-param ")


def test_settings_of_several_values_and_actions(unit):
    unit.ok("edid", "custom-table", "3", "7")
    assert (unit.parameter(0x21), unit.parameter(0x20)) == (3, 7)
    unit.ok("edid", "dolby-vision", "on", "off", "on")
    assert unit.parameter(0x27) == 5
    out = unit.ok("batch", input="hotplug\nstatus general --json\n").stdout.splitlines()
    assert bytes.fromhex(json.loads(out[-1])["bytes"])[16] == 1  # one hot-plug pulse counted


def test_factory_reset_needs_yes_without_a_terminal(unit):
    unit.ok("set", "cec", "off")
    refused = unit.run("factory-reset", input="y\n")
    assert refused.returncode == 2 and "--yes" in refused.stderr
    assert unit.parameter(0x38) == 0
    unit.ok("factory-reset", "2", "--yes")
    assert unit.parameter(0x38) == 1 and unit.parameter(0x3F) == 2


# ---- exit statuses and messages -----------------------------------------

@pytest.mark.parametrize("args,words", [
    (("set", "cec", "maybe"), "maybe"),
    (("set", "volume", "3"), "volume"),
    (("status", "rx9"), "rx9"),
    (("scaler", "port0", *"1 9 0 2 1 1 3 1 2 2 4 0 8 4".split()), "9"),
    (("osd", "text", "x" * 36), "35"),
    (("cec", "send", "40"), "2 to 16"),
    (("infoframe", "send", "avi", "82", "02", "0e", "00"), "13"),
    (("infoframe", "send", "hdr", "87", "01", "1a"), "4 bytes"),
    (("--bridge", "x.so", "version"), "one of them"),
    ((), "command")])
def test_usage_errors_exit_2_with_a_reason_and_send_nothing(unit, args, words):
    result = unit.run(*args)
    assert result.returncode == 2
    assert result.stdout == "" and words in result.stderr
    assert not unit.lines("injection") and unit.parameter(0x38) in (None, 1)


def test_wrong_size_edid_file_is_a_usage_error(unit, tmp_path):
    path = tmp_path / "short.bin"
    path.write_bytes(bytes(100))
    result = unit.run("edid", "put", "0", str(path))
    assert result.returncode == 2 and "100 bytes" in result.stderr


# ---- the command line as a new user types it ----------------------------

@pytest.mark.parametrize("args,status,words", [
    (("verison",), 2, 'unknown command "verison"; did you mean "version"?'),
    (("edid", "gett", "rx0"), 2, 'unknown command "edid gett"; did you mean "edid get"?'),
    (("set", "ce", "on"), 2, 'unknown setting "ce"; did you mean "cec"?'),
    (("status", "rx0", "--jsn"), 2, 'unknown option "--jsn"; did you mean "--json"?'),
    (("xyzzy",), 2, 'unknown command "xyzzy"; see solvic --help'),
    (("edid",), 2, "edid needs one of its commands: get, put, decode"),
    (("--json",), 2, "no command given; solvic alone lists the commands"),
    (("edid", "put", "0", "e.bin", "--forse"), 2, 'did you mean "--force"?'),
    (("-V",), 0, "solvic 1."),
    (("status", "RX0"), 0, "status rx0"),
    (("STATUS", "tx1-SINK"), 0, "status tx1-sink"),
    (("watch", "--count", "1", "Status", "RX0"), 0, "status rx0"),
    (("edid", "get", "rx0"), 0, "EDID rx0:"),
    (("edid", "get", "RX", "1"), 0, "EDID rx1:"),
    (("edid", "get", "tx0", "1"), 2, "no EDID port"),
    (("infoframe", "get", "HDR"), 0, "hdr:"),
    (("set", "cec", "ON"), 0, "cec = on"),
    (("set", "hdcp-level", "1"), 2, "nothing was sent"),
    (("set", "hdcp-level", "2"), 0, "hdcp-level = 2")])
def test_command_line_words(unit, args, status, words):
    result = unit.run(*args)
    assert result.returncode == status, (result.stdout, result.stderr)
    assert words in (result.stdout if status == 0 else result.stderr)
    if status:
        assert result.stdout == "" and unit.parameter(0x1E) is None


def test_a_bare_solvic_prints_the_usage_and_the_commands(unit):
    result = unit.run(virtual=False)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("usage: solvic")
    assert all(f"\n  {name} " in result.stderr for name in ("version", "status", "edid", "set"))


def test_state_without_virtual_is_a_usage_error(unit):
    result = unit.run("--state", str(unit.state), "version", virtual=False)
    assert result.returncode == 2 and "--virtual" in result.stderr and not unit.state.exists()


def test_settings_list_the_values_the_library_takes(unit):
    assert re.search(r"^hdcp-level +0\|2-255$", unit.ok("settings", virtual=False).stdout, re.M)
    hdcp = [row for row in unit.json("settings", virtual=False) if row["name"] == "hdcp-level"]
    assert hdcp[0]["refused"] == [1]


def _folded(rows, line):
    """Lines as hexdump and od write them: a run of equal lines becomes one and "*"."""
    out, previous = [], None
    for i, r in enumerate(rows):
        if r == previous:
            if out[-1] != "*\n":
                out.append("*\n")
            continue
        out.append(line(i, r))
        previous = r
    return "".join(out)


def _edid_as_text(edid, form):
    rows = [edid[i:i + 16] for i in range(0, len(edid), 16)]
    spaced = lambda r: " ".join("%02x" % b for b in r)
    shown = lambda r: "".join(chr(b) if 32 <= b < 127 else "." for b in r)
    if form == "edid-decode":
        return "edid-decode (hex):\n\n" + "".join(spaced(r) + "\n" for r in rows) + "\n----------------\n"
    if form == "xrandr":
        return "\tEDID:\n" + "".join("\t\t" + r.hex() + "\n" for r in rows)
    if form == "hexdump-C":
        return _folded(rows, lambda i, r: "%08x  %s  %s  |%s|\n" % (i * 16, spaced(r[:8]), spaced(r[8:]), shown(r))) \
            + "%08x\n" % len(edid)
    if form == "xxd":
        return "".join("%08x: %s  %s\n" % (i * 16, " ".join(r[j:j + 2].hex() for j in range(0, 16, 2)), shown(r))
                       for i, r in enumerate(rows))
    if form == "od":
        return _folded(rows, lambda i, r: "%06x %s\n" % (i * 16, spaced(r))) + "%06x\n" % len(edid)
    raise KeyError(form)


@pytest.mark.parametrize("form", ["edid-decode", "xrandr", "hexdump-C", "xxd", "od"])
def test_edid_files_as_hex_text(unit, tmp_path, form):
    edid = vector("edids.json", "edids", "virtual-tx0")
    path = tmp_path / "edid.txt"
    path.write_text(_edid_as_text(edid, form))
    summary = unit.json("edid", "decode", str(path), virtual=False)
    assert bytes.fromhex(summary["bytes"]) == edid and summary["monitor_name"] == "Virtual 4K TV"
    assert unit.ok("edid", "put", "0", str(path)).returncode == 0
    assert unit.ok("edid", "get", "tx0", "--raw", binary=True).stdout == edid


@pytest.mark.parametrize("content,words", [
    (b"", "empty"),
    (bytes(100), "100 bytes"),
    (b"hello world\n", 'line 1: "hello" is not hex bytes'),
    (b"00 ff ff ff\n", "4 bytes"),
    (b"00000000  00 ff\n00000020  ff ff\n", "line 2: its offset 00000020"),
    (b"00 ff ff ff ff ff ff 00\n*\n", 'line 2: "*" folds repeated lines of a dump without offsets'),
    (b"000000 00 ff ff ff ff ff ff 00\n*\nfffffff0 00\n", 'line 3: the offset after "*" is beyond any EDID'),
])
def test_edid_files_that_are_no_edid_exit_2_with_the_reason(unit, tmp_path, content, words):
    path = tmp_path / "bad.edid"
    path.write_bytes(content)
    for command in (("edid", "decode"), ("edid", "put", "0")):
        result = unit.run(*command, str(path))
        assert result.returncode == 2 and words in result.stderr and result.stdout == ""


def test_edid_put_refuses_a_broken_image_unless_forced(unit, tmp_path):
    before = unit.ok("edid", "get", "tx1", "--raw", binary=True).stdout
    for name, reason in (("monitor-bad-checksum", "checksum"), ("not-an-edid-header", "header")):
        path = tmp_path / (name + ".bin")
        path.write_bytes(vector("edids.json", "edids", name))
        result = unit.run("edid", "put", "1", str(path))
        assert result.returncode == 2 and reason in result.stderr and "--force" in result.stderr
        assert unit.ok("edid", "get", "tx1", "--raw", binary=True).stdout == before
    forced = unit.run("edid", "put", "1", str(path), "--force")
    assert forced.returncode == 0 and "header" in forced.stderr
    assert unit.ok("edid", "get", "tx1", "--raw", binary=True).stdout[:128] == path.read_bytes()
    assert "2 and 3" in unit.ok("edid", "put", "--help").stdout


def test_a_preset_that_failed_exits_1_though_the_library_reports_success(unit):
    # The preset exports return true whatever their request did; the tool
    # goes by the failure reason.
    result = unit.run("set", "autopreset-4k60", "2", env={"SOLVIC_VIRTUAL_DEVICES": "0001"})
    assert result.returncode == 1 and "2025" in result.stderr
    assert unit.run("set", "autopreset-4k60", "4").returncode == 2  # the library would send nothing


def test_no_bridge_library_exits_1_and_mentions_virtual(unit):
    result = unit.run("version", virtual=False)
    assert result.returncode == 1 and result.stdout == ""
    assert "--virtual" in result.stderr and "libSiUSBXp.so" in result.stderr
    result = unit.run("--bridge", str(unit.dir / "missing.so"), "version", virtual=False)
    assert result.returncode == 1 and "missing.so" in result.stderr


def test_no_unit_attached_exits_1_and_says_so(unit):
    result = unit.run("version", env={"SOLVIC_VIRTUAL_DEVICES": "0001"})
    assert result.returncode == 1 and "2025" in result.stderr
    assert result.stderr.count("\n") <= 2


def test_help_at_every_level_lists_the_values(unit):
    assert "input-port" in unit.ok("set", "--help").stdout
    assert "rx0|rx1|0-255" in unit.ok("set", "input-port", "--help").stdout
    assert "off|on" in unit.ok("set", "cec", "--help").stdout
    assert "rx0-audio" in unit.ok("status", "--help").stdout
    assert "hvs" in unit.ok("infoframe", "get", "--help").stdout
    assert "0-8" in unit.ok("scaler", "port1", "--help").stdout
    for group in ("Connection", "Reading", "Settings", "EDID", "Output", "Diagnosis"):
        assert group in unit.ok("--help").stdout


# ---- the services: programs of their own beside the tool ------------------

def write_program(path, status):
    """A stand-in service that prints its arguments one a line."""
    path.write_text(f'#!/bin/sh\nfor a in "$@"; do echo "$a"; done\nexit {status}\n')
    path.chmod(0o755)
    return path


@pytest.fixture
def lone_tool(tmp_path):
    """A copy of the tool in a directory of its own, with decoy services in
    the current directory and on PATH that must never run."""
    home = tmp_path / "bin"
    home.mkdir()
    shutil.copy2(TOOL, home / "solvic")
    decoys = tmp_path / "decoys"
    decoys.mkdir()
    for name in ("solvic-serve", "solvic-mqtt"):
        write_program(decoys / name, 99)
    return home, decoys


def run_lone(lone_tool, unit, *args, input=None):
    home, decoys = lone_tool
    dropin = os.path.join(os.path.dirname(TOOL), "..", "virtual", "dropin", "libSiUSBXp.so")
    # The copy's search path is relative to the build tree's tool: the loader
    # is pointed at the build's library instead.
    library_dir = os.path.join(os.path.dirname(TOOL), "..", "src")
    env = {**unit.env, "PATH": f"{decoys}:{unit.env.get('PATH', '/usr/bin:/bin')}",
           "SOLVIC_VIRTUAL_LIBRARY": dropin, "LD_LIBRARY_PATH": library_dir}
    return subprocess.run([str(home / "solvic")] + list(args), input=input, capture_output=True,
                          text=True, cwd=decoys, env=env, timeout=60)


@pytest.mark.parametrize("program", ["solvic", "solvic-serve", "solvic-mqtt"])
def test_no_program_loads_a_library_from_the_directory_it_runs_in(tmp_path, program):
    path = os.path.join(os.path.dirname(TOOL), program)
    if not os.path.exists(path):
        pytest.skip(f"{program} is not built")
    for name in ("libstdc++.so.6", "libgcc_s.so.1", "libm.so.6", "libc.so.6", "libsolvic.so.1"):
        (tmp_path / name).write_text("planted\n")
    result = subprocess.run([path, "-V"], capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert result.returncode == 0 and result.stdout.startswith("solvic 1."), result.stderr


@pytest.mark.parametrize("service", ["serve", "mqtt"])
def test_a_service_runs_from_beside_the_tool_with_the_same_arguments(unit, lone_tool, service):
    write_program(lone_tool[0] / f"solvic-{service}", 7)
    args = ["--virtual", service, "--port", "0", "two words", "--help"]
    result = run_lone(lone_tool, unit, *args)
    assert result.returncode == 7, result.stderr
    assert result.stdout.splitlines() == args


@pytest.mark.parametrize("service", ["serve", "mqtt"])
def test_a_missing_service_exits_1_naming_the_program_and_where_it_was_looked_for(
        unit, lone_tool, service):
    result = run_lone(lone_tool, unit, "--virtual", service, "--port", "0")
    assert result.returncode == 1 and result.stdout == ""
    assert f"solvic-{service}" in result.stderr and str(lone_tool[0]) in result.stderr
    assert "not installed" in result.stderr and result.stderr.count("\n") == 1


def test_services_are_listed_in_the_help_and_refused_in_a_batch(unit, lone_tool):
    write_program(lone_tool[0] / "solvic-serve", 7)
    help_text = unit.ok("--help").stdout
    assert re.search(r"Services:\n +serve +Run the control panel.*\n +mqtt +Make the unit", help_text)
    result = run_lone(lone_tool, unit, "--virtual", "batch", input="serve --port 0\n")
    assert result.returncode == 2 and "serve" in result.stderr
    assert result.stdout == ""


# ---- the wire, batches, watching and diagnosis ----------------------------

def test_trace_shows_every_frame_with_direction_status_and_time(unit):
    result = unit.ok("--trace", "set", "cec", "off")
    lines = [l for l in result.stderr.splitlines() if l.startswith("trace")]
    assert [l.split()[3] for l in lines] == ["=", ">", "<", "="]
    assert re.match(r"trace +\d+\.\d{3} ms  = opened +status 0$", lines[0])
    assert re.match(r"trace +\d+\.\d{3} ms  > sent +status 0  10 04 E0 38 00$", lines[1])
    assert re.match(r"trace +\d+\.\d{3} ms  < received +status 0  E0 00$", lines[2])
    assert "closed" in lines[3]
    assert result.stdout == "cec = off\n"


def test_batch_runs_three_commands_over_one_connection(unit):
    result = unit.ok("--trace", "batch", input="version\n# a comment\n\nstatus rx0\nset cec on\n")
    assert "firmware 1.00 virtual" in result.stdout and "status rx0" in result.stdout
    assert "cec = on" in result.stdout
    assert result.stderr.count("= opened") == 1 and result.stderr.count("= closed") == 1
    assert result.stderr.count("> sent") == 3


def test_batch_lines_name_commands_in_any_case_but_keep_their_values(unit):
    out = unit.ok("--json", "batch", input="STATUS RX0\nOsd Text STATUS\n").stdout.splitlines()
    assert '"rx0"' in out[0] and '"STATUS"' in out[1]


def test_batch_stops_at_the_first_failure_unless_keep_going(unit, tmp_path):
    script = "set cec off\nset hdcp-level 1\nset cec on\n"
    stopped = unit.run("batch", input=script)  # the library refuses hdcp-level 1: a usage error
    assert stopped.returncode == 2 and "line 2" in stopped.stderr
    assert unit.parameter(0x38) == 0
    path = tmp_path / "script"
    path.write_text(script)
    going = unit.run("--json", "batch", "--keep-going", str(path))
    assert going.returncode == 2 and unit.parameter(0x38) == 1
    assert [json.loads(l)["setting"] for l in going.stdout.splitlines()] == ["cec", "cec"]


def test_batch_refuses_commands_that_hold_the_connection(unit):
    result = unit.run("batch", input="watch version\n")
    assert result.returncode == 2 and "watch" in result.stderr


def test_watch_prints_a_reading_once_while_it_does_not_change(unit):
    result = unit.ok("--json", "watch", "--count", "3", "--interval", "0.05", "status", "rx0")
    readings = [json.loads(l) for l in result.stdout.splitlines()]
    assert len(readings) == 1 and readings[0]["reading"]["block"] == "rx0"


def test_watch_closes_the_connection_on_sigterm(unit):
    process = subprocess.Popen([TOOL, "--virtual", "--trace", "watch", "--interval", "0.1", "version"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=unit.env, text=True)
    first = process.stdout.readline()
    assert first.startswith("== ")
    time.sleep(0.3)
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=10)
    assert process.returncode == 0
    assert err.count("= opened") == 1 and err.rstrip().splitlines()[-1].endswith("= closed    status 0")


def test_watch_takes_only_reading_commands(unit):
    assert unit.run("watch", "set", "cec", "on").returncode == 2


def test_devices_lists_the_unit_marked(unit):
    assert "Solvic (virtual)  <- the unit" in unit.ok("devices").stdout
    listed = unit.json("devices", env={"SOLVIC_VIRTUAL_DEVICES": "0001,2025"})["devices"]
    assert listed == [
        {"index": 0, "serial": "0001", "unit": False, "ordinal": None, "link": "virtual:other-0",
         "description": "USB bridge (virtual)", "chosen": False},
        {"index": 1, "serial": "2025", "unit": True, "ordinal": 0, "link": "virtual:0",
         "description": "Solvic (virtual)", "chosen": True}]


# ---- several units --------------------------------------------------------

RACK = {"SOLVIC_VIRTUAL_UNITS": "3", "SOLVIC_VIRTUAL_DEVICES": "virtual:2,0001,virtual:0,virtual:1"}


def unit_file_parameter(unit, number, pid):
    """A setting in unit `number`'s state file; None while the unit has no
    file, which it gets with its first change."""
    path = unit.state if number == 0 else unit.state.with_name(unit.state.name + ".%d" % number)
    if not path.exists():
        return None
    found = [l for l in path.read_text().splitlines() if l.startswith("parameter %02x " % pid)]
    return int(found[0].split()[2], 16)


def test_a_setting_on_one_unit_is_kept_in_that_units_state_only(unit):
    # Ordinal 2 is the third unit the bridge lists: unit 1, link virtual:1.
    unit.ok("--unit", "2", "set", "cec", "off", env=RACK)
    assert [unit_file_parameter(unit, k, 0x38) for k in range(3)] == [None, 0, None]
    unit.ok("--unit", "virtual:2", "set", "input-port", "rx1", env=RACK)
    assert [unit_file_parameter(unit, k, 0x19) for k in range(3)] == [None, 0, 1]


def test_an_edid_is_read_from_each_unit(unit, tmp_path):
    edid = vector("edids.json", "edids", "tv-2160p60-cta")
    path = tmp_path / "tv.bin"
    path.write_bytes(edid)
    rack = {"SOLVIC_VIRTUAL_UNITS": "2"}
    unit.ok("--unit", "virtual:1", "edid", "put", "3", str(path), env=rack)
    read = [unit.ok("--unit", choice, "edid", "get", "rx", "1", "--raw", binary=True, env=rack).stdout
            for choice in ("0", "1", "virtual:0")]
    assert read[1] == edid and read[0] != edid and read[2] == read[0]


def test_devices_and_doctor_name_the_chosen_unit(unit):
    listed = unit.json("--unit", "virtual:1", "devices", env=RACK)["devices"]
    assert [(d["ordinal"], d["link"], d["chosen"]) for d in listed] == [
        (0, "virtual:2", False), (None, "virtual:other-0", False), (1, "virtual:0", False),
        (2, "virtual:1", True)]
    text = unit.ok("--unit", "virtual:1", "devices", env=RACK).stdout.splitlines()
    assert text[0].split() == ["INDEX", "SERIAL", "UNIT", "LINK", "DESCRIPTION"]
    assert text[4].split()[:4] == ["3", "2025", "2", "virtual:1"] and text[4].endswith("<- the unit")

    doctor = unit.ok("--unit", "1", "doctor", env=RACK).stdout
    assert "unit 1 at link virtual:0 (chosen: unit 1) opens and closes" in doctor

    result = unit.run("--unit", "3", "doctor", env=RACK)
    assert result.returncode == 1
    assert "unit 3 is not attached; `solvic devices` lists the units" in result.stdout
    assert "(unit 3, the one chosen, is not attached)" in unit.ok("--unit", "3", "devices", env=RACK).stdout


def test_a_chosen_unit_that_is_absent_fails_naming_the_choice(unit):
    result = unit.run("--unit", "3", "status", "general", env=RACK)
    assert result.returncode == 1
    assert "unit 3 of 3 attached" in result.stderr
    result = unit.run("--unit", "usb:1-4", "status", "general", env=RACK)
    assert result.returncode == 1 and "There is no unit at link usb:1-4: 3 units are attached" in result.stderr


@pytest.mark.parametrize("args", [("--unit", "4294967296", "devices"), ("--unit", "x" * 261, "devices"),
                                  ("batch",)])
def test_unusable_unit_choices_are_usage_errors(unit, args):
    result = unit.run(*args, input="--unit 1 set cec on\n")
    assert result.returncode == 2, result.stderr
    assert "--unit" in result.stderr


def test_doctor_with_the_virtual_unit(unit):
    result = unit.ok("doctor")
    assert "1.00 virtual" in result.stdout and "2025 (the unit)" in result.stdout
    assert "unit 0 at link virtual:0 (chosen: unit 0 (the first)) opens and closes" in result.stdout
    checks = unit.json("doctor")["checks"]
    assert all(c["ok"] for c in checks) and checks[-1]["detail"] == "1.00 virtual"


def test_doctor_without_a_bridge_library(unit):
    result = unit.run("doctor", virtual=False)
    assert result.returncode == 1
    assert "bridge library  FAIL" in result.stdout and "--virtual" in result.stdout
    assert "libSiUSBXp.so" in result.stdout  # what the loader tried


def test_doctor_without_the_unit_says_what_to_do(unit):
    result = unit.run("--json", "doctor", env={"SOLVIC_VIRTUAL_DEVICES": "0001"})
    assert result.returncode == 1
    devices = [c for c in json.loads(result.stdout)["checks"] if c["check"] == "devices"][0]
    assert devices["ok"] is False and "plug" in devices["next"]


def test_decoders_work_offline_on_the_shared_vectors(unit):
    frame = vector("infoframes.json", "frames", "vsi-hdmi-3d-side-by-side-half")
    decoded = unit.json("infoframe", "decode", frame.hex(), virtual=False)
    assert decoded["fields"]["structure_3d"]["code"] == 8
    path = unit.dir / "tv.bin"
    path.write_bytes(vector("edids.json", "edids", "tv-1080i-interlaced"))
    summary = unit.json("edid", "decode", str(path), virtual=False)
    assert summary["preferred_timing"]["height"] == 1080 and summary["preferred_timing"]["interlaced"]


def run_on_a_terminal(unit, args, answer):
    """Runs the tool with standard input and standard error on a terminal."""
    master, slave = pty.openpty()
    process = subprocess.Popen([TOOL, "--virtual", "--state", str(unit.state)] + args,
                               stdin=slave, stdout=subprocess.PIPE, stderr=slave, env=unit.env)
    os.close(slave)
    seen = b""
    while b"[y/N]" not in seen:
        ready, _, _ = select.select([master], [], [], 10)
        assert ready, seen
        seen += os.read(master, 4096)
    os.write(master, answer)
    status = process.wait(timeout=30)
    os.close(master)
    return status, seen


@pytest.mark.parametrize("answer,status,cec", [(b"y\n", 0, 1), (b"n\n", 1, 0), (b"\n", 1, 0)])
def test_factory_reset_asks_on_a_terminal(unit, answer, status, cec):
    unit.ok("set", "cec", "off")
    result, prompt = run_on_a_terminal(unit, ["factory-reset"], answer)
    assert b"Reset the unit?" in prompt
    assert result == status and unit.parameter(0x38) == cec


# ---- the virtual unit's state file --------------------------------------

READ_ONLY_COMMANDS = [("version",), ("status", "rx0"), ("infoframe", "get", "hdr"),
                      ("edid", "get", "rx", "0"), ("devices",), ("check",), ("doctor",)]


def test_read_only_commands_leave_the_state_file_alone(unit):
    unit.ok("set", "cec", "on")
    before = os.stat(unit.state)
    os.utime(unit.state, ns=(before.st_atime_ns, before.st_mtime_ns - 10**9))
    marked = os.stat(unit.state)
    for args in READ_ONLY_COMMANDS:
        unit.ok(*args)
    after = os.stat(unit.state)
    assert (after.st_ino, after.st_mtime_ns) == (marked.st_ino, marked.st_mtime_ns)


def private_null_device(tmp_path):
    """A device node like /dev/null of the test's own, so that a tool that
    wrongly replaces it harms no other program on the machine; None where
    device nodes cannot be made (not root)."""
    node = tmp_path / "null"
    try:
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError:
        return None
    return node


def test_what_is_no_regular_file_is_refused_before_anything_is_sent(unit, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    link = tmp_path / "link"
    link.symlink_to(unit.state)
    device = private_null_device(tmp_path)
    targets = [(fifo, "FIFO"), (tmp_path, "directory"), (link, "symbolic link")]
    for target, kind in targets + ([(device, "device")] if device else []):
        result = subprocess.run([TOOL, "--virtual", "--state", str(target), "--trace", "set", "cec",
                                 "on"], capture_output=True, text=True, env=unit.env, timeout=20)
        assert result.returncode == 2, (target, result.stderr)
        assert kind in result.stderr and str(target) in result.stderr
        assert "> sent" not in result.stderr
    assert fifo.is_fifo() and not unit.state.exists()
    assert device is None or device.is_char_device()


def test_a_damaged_state_file_is_refused_with_its_line_until_reset(unit):
    damaged = "solvic-virtual-state 1\nplugged 1\nparameter 38 xx\n"
    unit.state.write_text(damaged)
    result = unit.run("set", "cec", "on")
    assert result.returncode == 2 and "line 3" in result.stderr
    assert unit.state.read_text() == damaged
    assert unit.run("version").returncode == 2
    unit.ok("reset")
    assert unit.state.read_text().startswith("solvic-virtual-state 1\n")
    unit.ok("set", "cec", "on")
    assert unit.parameter(0x38) == 1


def test_a_state_file_that_cannot_be_written_is_exit_1(unit, tmp_path):
    (tmp_path / "plain").write_text("x")
    for target in (tmp_path / "missing-dir" / "state", tmp_path / "plain" / "state"):
        # The drop-in's report of its file, in the process that writes it:
        # no owner in between.
        result = subprocess.run([TOOL, "--virtual", "--state", str(target), "set", "cec", "on"],
                                capture_output=True, text=True,
                                env={**unit.env, "SOLVIC_OWNER_PROGRAM": ""}, timeout=20)
        assert result.returncode == 1, result.stderr
        assert "cannot" in result.stderr and str(target) in result.stderr


def test_a_planted_link_at_the_temporary_name_is_not_followed(unit, tmp_path):
    victim = tmp_path / "victim"
    (tmp_path / "unit.state.tmp").symlink_to(victim)
    unit.ok("set", "cec", "on")
    assert not victim.exists() and unit.parameter(0x38) == 1
    unit.state.chmod(0o640)
    unit.ok("set", "cec", "off")
    assert unit.state.stat().st_mode & 0o777 == 0o640


def test_concurrent_writers_keep_a_setting_none_of_them_touched(unit):
    unit.ok("set", "input-port", "rx1")
    unit.ok("set", "oled-fade", "200")
    for _ in range(10):  # the lost setting showed in about one round of ten
        writers = [subprocess.Popen(
            [TOOL, "--virtual", "--state", str(unit.state), "set", "cec", ("on", "off")[i % 2]],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=unit.env) for i in range(20)]
        for writer in writers:
            assert writer.wait(timeout=60) == 0, writer.stderr.read()
        assert unit.parameter(0x19) == 1 and unit.parameter(0x36) == 200
        assert unit.parameter(0x38) in (0, 1)


# ---- bytes that are not UTF-8 -------------------------------------------

def test_osd_text_the_display_cannot_show_is_refused_before_sending(unit):
    for text in (b"\xff", b"caf\xc3\xa9", b"tab\there"):
        result = subprocess.run([TOOL, "--virtual", "--state", str(unit.state), "--json", "--trace",
                                 "osd", "text", text], capture_output=True, env=unit.env, timeout=20)
        assert result.returncode == 2, result.stderr
        assert b"printable ASCII" in result.stderr and b"> sent" not in result.stderr
    assert json.loads(unit.ok("--json", "osd", "text", "Hi ~!").stdout)["text"] == "Hi ~!"


def test_an_edid_name_that_is_not_utf8_gives_valid_json_alone_and_in_a_batch(unit, tmp_path):
    edid = bytearray(vector("edids.json", "edids", "tv-2160p60-cta"))
    for start in range(54, 126, 18):  # the name descriptor: 00 00 00 fc 00, then 13 bytes
        if edid[start:start + 5] == b"\x00\x00\x00\xfc\x00":
            edid[start + 5:start + 8] = b"\xff\xfe\xc3"
    edid[127] = (-sum(edid[:127])) & 0xFF
    path = tmp_path / "odd-name.bin"
    path.write_bytes(bytes(edid))
    unit.ok("edid", "put", "1", str(path))
    for args in (("--json", "edid", "get", "tx", "1"), ("--json", "batch")):
        result = unit.run(*args, input=b"edid get tx 1\n", binary=True)
        assert result.returncode == 0, result.stderr
        summary = json.loads(result.stdout.decode("utf-8"))
        # A byte that is no printable character ends the name, with a note.
        assert summary["monitor_name"] == "" and summary["nonconforming"]


# ---- reading a batch ----------------------------------------------------

def test_a_batch_without_line_breaks_stops_at_the_line_cap_with_bounded_memory(unit):
    import resource
    with open("/dev/zero", "rb") as zeros:
        started = time.monotonic()
        result = subprocess.run([TOOL, "--virtual", "--state", str(unit.state), "batch"],
                                stdin=zeros, capture_output=True, text=True, env=unit.env,
                                timeout=20)
    assert result.returncode == 2 and "line 1" in result.stderr and "65536" in result.stderr
    assert time.monotonic() - started < 5
    assert resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss < 200 * 1024  # KiB
    long_line = "set cec on " + "x" * 70000 + "\nset cec on\n"
    result = unit.run("batch", "--keep-going", input=long_line)
    assert result.returncode == 2 and "line 1" in result.stderr and not unit.state.exists()


@pytest.mark.parametrize("args", [("batch",), ("infoframe", "decode", "--file"), ("edid", "put", "0"),
                                  ("cec", "send", "--file")])
def test_a_file_argument_that_is_a_directory_or_a_device_is_a_usage_error(unit, tmp_path, args):
    for target, kind in ((tmp_path, "directory"), ("/dev/zero", "device")):
        result = unit.run("--trace", *args, str(target))
        assert result.returncode == 2, result.stderr
        assert kind in result.stderr and str(target) in result.stderr
        assert "> sent" not in result.stderr


@pytest.mark.parametrize("line,words", [
    ('osd text "Hello there', "not closed"),
    ("osd text 'it''s", "not closed"),
    ("set cec\x00 on", "NUL")])
def test_a_batch_line_that_does_not_split_is_a_usage_error(unit, line, words):
    result = unit.run("--trace", "batch", input=line + "\n")
    assert result.returncode == 2 and "line 1" in result.stderr and words in result.stderr
    assert "> sent" not in result.stderr


def test_quotes_in_a_batch_line_keep_spaces(unit):
    out = unit.ok("--json", "batch", input='osd text "Hello \\"there\\""\nosd text \'a  b\'\n').stdout
    assert [json.loads(l)["text"] for l in out.splitlines()] == ['Hello "there"', "a  b"]


@pytest.mark.parametrize("encoding", ["utf-8-sig", "utf-16", "utf-8 with CR LF"])
def test_a_batch_file_reads_the_same_in_every_encoding_an_editor_saves(unit, tmp_path, encoding):
    # utf-16 writes its byte order mark first, little-endian here, as
    # Notepad's "Unicode" and PowerShell 5's `>` do.
    lines = "set cec off\nversion\n"
    path = tmp_path / "lines.txt"
    if encoding == "utf-8 with CR LF":
        path.write_bytes(lines.replace("\n", "\r\n").encode())
    else:
        path.write_bytes(lines.encode(encoding))
    assert "cec = off" in unit.ok("batch", str(path)).stdout
    assert unit.parameter(0x38) == 0


def test_keep_going_exits_with_the_worst_status_not_the_last(unit):
    result = unit.run("batch", "--keep-going", input="set cec maybe\nset hdcp-level 1\nset cec on\n")
    assert result.returncode == 2, result.stderr
    assert unit.parameter(0x38) == 1


def test_a_batch_line_never_inherits_the_options_of_an_earlier_line(unit):
    out = unit.ok("batch", input="osd text Hi --first 5 --state off --json\nosd text Ho --json\n"
                                 "osd text Hu\nstatus rx0\nstatus\nset cec off\nset cec on\n").stdout
    lines = out.splitlines()
    first, second = json.loads(lines[0]), json.loads(lines[1])
    assert (first["first"], first["state"]) == (5, False)
    assert (second["first"], second["state"]) == (0, True)
    assert lines[2] == "OSD text sent"  # --json held for its own line only
    assert "status rx0" in out and "status general" in out
    assert unit.parameter(0x38) == 1


def test_a_firmware_text_that_is_not_utf8_gives_valid_json_alone_and_in_a_batch(unit):
    unit.ok("set", "cec", "on")
    unit.state.write_text(unit.state.read_text() + "firmware ff312e3030\n")
    alone = unit.run("--json", "version")
    assert alone.returncode == 0, alone.stderr
    assert json.loads(alone.stdout)["firmware"] == "?1.00"
    batch = unit.run("--json", "batch", input="version\nversion\n")
    assert batch.returncode == 0, batch.stderr
    assert [json.loads(l)["firmware"] for l in batch.stdout.splitlines()] == ["?1.00"] * 2
