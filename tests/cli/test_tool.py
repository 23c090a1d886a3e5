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
    assert version["library"] == "1.0.0"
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


def test_refused_request_exits_1_with_the_failure_reason(unit):
    result = unit.run("set", "hdcp-level", "1")
    assert result.returncode == 1 and result.stdout == ""
    assert re.match(r"solvic: set hdcp-level failed: .+", result.stderr)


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


def test_batch_stops_at_the_first_failure_unless_keep_going(unit, tmp_path):
    script = "set cec off\nset hdcp-level 1\nset cec on\n"
    stopped = unit.run("batch", input=script)
    assert stopped.returncode == 1 and "line 2" in stopped.stderr
    assert unit.parameter(0x38) == 0
    path = tmp_path / "script"
    path.write_text(script)
    going = unit.run("--json", "batch", "--keep-going", str(path))
    assert going.returncode == 1 and unit.parameter(0x38) == 1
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
    path = unit.state if number == 0 else unit.state.with_name(unit.state.name + ".%d" % number)
    found = [l for l in path.read_text().splitlines() if l.startswith("parameter %02x " % pid)]
    return int(found[0].split()[2], 16)


def test_a_setting_on_one_unit_is_kept_in_that_units_state_only(unit):
    # Ordinal 2 is the third unit the bridge lists: unit 1, link virtual:1.
    unit.ok("--unit", "2", "set", "cec", "off", env=RACK)
    assert [unit_file_parameter(unit, k, 0x38) for k in range(3)] == [1, 0, 1]
    unit.ok("--unit", "virtual:2", "set", "input-port", "rx1", env=RACK)
    assert [unit_file_parameter(unit, k, 0x19) for k in range(3)] == [0, 0, 1]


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
