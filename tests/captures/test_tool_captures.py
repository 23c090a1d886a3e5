"""Captures end to end: programs recorded against the virtual unit with
SOLVIC_RECORD or --record, replayed by the virtual unit with --replay or
SOLVIC_VIRTUAL_REPLAY, and the tool's capture commands on them."""
import json
import os
import pathlib
import resource
import signal
import subprocess
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
TOOL = os.environ["SOLVIC_TOOL"]
TOUR = os.environ["SOLVIC_TOUR"]
DROPIN_DIR = os.environ["SOLVIC_DROPIN_DIR"]

# The tool's tour (scripts/tour-cli), one capture per command.
TOUR_STEPS = [
    ["version"],
    ["status", "rx0"],
    ["edid", "get", "tx0"],
    ["set", "input-port", "rx1"],
    ["infoframe", "get", "avi"],
    ["infoframe", "get", "hdr"],
]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SOLVIC_VIRTUAL") and not k.startswith("SOLVIC_RECORD")}
    env.update(extra)
    return env


def tool(*args, env=None, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60,
                          env=clean_env(**(env or {})), **kw)


def tour(env):
    return subprocess.run([TOUR], capture_output=True, text=True, timeout=60,
                          env=clean_env(LD_LIBRARY_PATH=DROPIN_DIR, **env))


def lines(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


def write_lines(path, records):
    path.write_text("".join(json.dumps(r, separators=(",", ":")) + "\n" for r in records))


@pytest.fixture
def tour_capture(tmp_path):
    """The C tour recorded against the virtual unit, and what it printed."""
    capture = tmp_path / "tour.jsonl"
    live = tour({"SOLVIC_RECORD": str(capture)})
    assert live.returncode == 0, live.stderr
    return capture, live.stdout


def test_the_c_tour_replays_byte_for_byte(tour_capture):
    capture, printed = tour_capture
    replayed = tour({"SOLVIC_VIRTUAL_REPLAY": str(capture), "SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 0, replayed.stderr
    assert replayed.stdout == printed
    assert replayed.stderr == ""


def test_the_first_line_tells_what_made_the_capture(tour_capture):
    header = lines(tour_capture[0])[0]
    assert header["format"] == "solvic-capture" and header["version"] == 1
    assert header["library"] == "1.2.0" and header["platform"].startswith("linux")
    assert time.strptime(header["date"], "%Y-%m-%dT%H:%M:%SZ")
    assert header["devices"] == [{"index": 0, "serial": "2025", "description": "Solvic (virtual)",
                                  "link": "virtual:0"}]


@pytest.mark.parametrize("step", TOUR_STEPS, ids=[" ".join(s) for s in TOUR_STEPS])
def test_the_tool_tour_replays_byte_for_byte(tmp_path, step):
    capture = tmp_path / "step.jsonl"
    live = tool("--virtual", "--record", str(capture), *step)
    assert live.returncode == 0, live.stderr
    replayed = tool("--replay", str(capture), *step, env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert (replayed.returncode, replayed.stdout, replayed.stderr) == (0, live.stdout, live.stderr)


def test_recording_changes_nothing_the_program_sees(tmp_path):
    plain = tool("--virtual", "--trace", "status", "rx0")
    recorded = tool("--virtual", "--trace", "--record", str(tmp_path / "c.jsonl"), "status", "rx0")
    strip = lambda text: [l.split("ms", 1)[1] for l in text.splitlines() if l.startswith("trace")]
    assert recorded.stdout == plain.stdout
    assert strip(recorded.stderr) == strip(plain.stderr)


def test_one_changed_byte_fails_the_replay_at_its_line_with_the_diff(tour_capture):
    capture, _ = tour_capture
    records = lines(capture)
    line = next(n for n, r in enumerate(records) if r.get("op") == "write" and r["bytes"][:2] == "10")
    frame = bytearray.fromhex(records[line]["bytes"])
    frame[-1] ^= 0x01
    expected = records[line]["bytes"]
    records[line]["bytes"] = frame.hex()
    write_lines(capture, records)
    # The library sends what it always sends: the capture is what differs.
    replayed = tour({"SOLVIC_VIRTUAL_REPLAY": str(capture), "SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    spaced = lambda h: " ".join(h[i:i + 2] for i in range(0, len(h), 2))
    report = replayed.stderr
    assert f"{capture}:{line + 1}: the capture has write" in report
    assert f"  expected {spaced(frame.hex())}\n  got      {spaced(expected)}\n" in report
    assert report.count("solvic virtual replay:") == 1  # said once; the replay stops
    assert "failed" in replayed.stdout


def test_a_capture_that_ends_early_is_a_vanished_unit(tmp_path):
    capture = tmp_path / "c.jsonl"
    assert tool("--virtual", "--record", str(capture), "status", "rx0").returncode == 0
    records = lines(capture)
    # The header, the device queries, the open, and the closing line.
    write_lines(capture, records[:4] + records[-1:])
    replayed = tool("--replay", str(capture), "status", "rx0", env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 1
    assert f"{capture}:4: the capture ends here, but the library went on with" in replayed.stderr
    assert "status rx0 failed" in replayed.stderr


def test_replay_keeps_the_recorded_pace(tmp_path):
    capture = tmp_path / "c.jsonl"
    assert tool("--virtual", "--record", str(capture), "version").returncode == 0
    records = lines(capture)
    # The unit now answers 400 ms after the request.
    run = next(r for r in records if r.get("op") == "checkRxQueue")
    run["us"] = 400_000
    write_lines(capture, records)
    begun = time.monotonic()
    paced = tool("--replay", str(capture), "version")
    assert paced.returncode == 0, paced.stderr
    assert time.monotonic() - begun >= 0.4
    begun = time.monotonic()
    assert tool("--replay", str(capture), "version",
                env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"}).returncode == 0
    assert time.monotonic() - begun < 0.4


def test_the_recording_stops_at_its_limit_and_says_so_once(tmp_path):
    capture = tmp_path / "c.jsonl"
    batch = tmp_path / "many.txt"
    batch.write_text("version\n" * 2000)
    result = tool("--virtual", "--record", str(capture), "batch", str(batch),
                  env={"SOLVIC_RECORD_MAX_MB": "1", "SOLVIC_VIRTUAL_LATENCY_MS": "0"})
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("firmware") == 2000  # the program ran on unrecorded
    assert result.stderr.count("stopped at its limit of 1 MB") == 1
    assert capture.stat().st_size <= 1024 * 1024
    assert json.loads(capture.read_text().splitlines()[-1])["stopped"]
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0 and "stopped at its size limit" in checked.stdout


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full here")
@pytest.mark.parametrize("how", ["option", "environment"])
def test_a_recording_that_cannot_be_written_says_so_once(tmp_path, how):
    batch = tmp_path / "many.txt"
    batch.write_text("set cec on\n" + "version\n" * 200)
    capture = tmp_path / "run.jsonl"
    record = ["--record", str(capture)] if how == "option" else []
    env = {"SOLVIC_RECORD": str(capture)} if how == "environment" else {}

    def full_disk():
        # No file may grow past 4 KiB, as on a full disk (root too): writes
        # beyond fail with EFBIG, the signal they would raise ignored.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    result = tool("--virtual", *record, "batch", str(batch), env=env, preexec_fn=full_disk)
    assert result.stderr.count(f"recording to {capture} stopped: the file could not be written") == 1, \
        result.stderr
    # The program goes on, unrecorded, and fails: its capture is not whole.
    assert "cec = on" in result.stdout and result.stdout.count("firmware") == 200
    assert result.returncode == 1
    # What reached the disk reads, to its last whole line.
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0, checked.stderr
    assert capture.read_bytes().endswith(b"\n")


@pytest.mark.parametrize("target", ["/dev/full", "/dev/null"])
def test_a_recording_to_a_device_is_refused(target):
    result = tool("--virtual", "--record", target, "version")
    assert result.returncode == 1
    assert f"--record: Cannot record to {target}: it is a device, not a regular file" in result.stderr


def test_a_new_capture_is_its_owners_alone(tmp_path):
    capture = tmp_path / "c.jsonl"
    old = os.umask(0)
    try:
        assert tool("--virtual", "--record", str(capture), "version").returncode == 0
    finally:
        os.umask(old)
    assert capture.stat().st_mode & 0o777 == 0o600


def kept_copy(tmp_path, name="set-input-port"):
    """A kept capture and its arguments, copied where a test may harm it."""
    capture = tmp_path / f"{name}.jsonl"
    capture.write_bytes((HERE / f"{name}.jsonl").read_bytes())
    return capture, (HERE / f"{name}.args").read_text().split()


@pytest.mark.parametrize("how", ["option", "environment", "hard-link"])
def test_a_recording_never_goes_onto_the_capture_being_replayed(tmp_path, how):
    capture, args = kept_copy(tmp_path)
    before = capture.read_bytes()
    record, env = ["--record", str(capture)], {}
    if how == "environment":
        record, env = [], {"SOLVIC_RECORD": str(capture)}
    elif how == "hard-link":
        os.link(capture, tmp_path / "other-name.jsonl")
        record = ["--record", str(tmp_path / "other-name.jsonl")]
    result = tool("--replay", str(capture), *record, *args,
                  env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0", **env})
    assert result.returncode == 1
    assert "names, which a recording never writes over" in result.stderr
    assert capture.read_bytes() == before


def test_a_recording_never_goes_onto_the_state_file(tmp_path):
    state = tmp_path / "unit.state"
    assert tool("--virtual", "--state", str(state), "set", "cec", "on").returncode == 0
    before = state.read_bytes()
    result = tool("--virtual", "--state", str(state), "--record", str(state), "version")
    assert result.returncode == 1
    assert f"--record: {state} is the file that --state names" in result.stderr
    assert state.read_bytes() == before


@pytest.mark.parametrize("command", [["show"], ["check"], ["redact", "OUT"]])
def test_the_capture_commands_never_record(tmp_path, command):
    capture, _ = kept_copy(tmp_path)
    before = capture.read_bytes()
    words = [str(tmp_path / "out.jsonl") if w == "OUT" else w for w in command]
    result = tool("capture", words[0], str(capture), *words[1:],
                  env={"SOLVIC_RECORD": str(capture)})
    assert result.returncode == 0, result.stderr
    assert capture.read_bytes() == before
    refused = tool("--record", str(tmp_path / "r.jsonl"), "capture", "check", str(capture))
    assert refused.returncode == 2 and "records nothing" in refused.stderr


def test_show_prints_the_capture_as_the_trace_does(tour_capture):
    shown = tool("capture", "show", str(tour_capture[0]))
    assert shown.returncode == 0, shown.stderr
    out = shown.stdout.splitlines()
    assert out[0].startswith("capture of library 1.2.0 on linux")
    assert out[1] == f"command: {TOUR}"
    assert out[2] == 'device 0: serial "2025", link "virtual:0", "Solvic (virtual)"'
    assert any(l.endswith("> sent      status 0  11 1B E0 00  [read request 0xE0 settings block]")
               for l in out)
    assert any("< received  status 0  E0 00 31 2E 30 30" in l for l in out)
    assert any("= opened    status 0  device 0, handle" in l for l in out)
    as_json = json.loads(tool("--json", "capture", "show", str(tour_capture[0])).stdout)
    assert as_json["header"] == lines(tour_capture[0])[0]
    assert as_json["operations"] == lines(tour_capture[0])[1:-1]
    assert as_json["end"] == lines(tour_capture[0])[-1] == {"end": "the recording was stopped"}


def test_show_counts_the_time_a_run_of_queue_queries_took(tmp_path):
    capture = tmp_path / "c.jsonl"
    write_lines(capture, [
        {"format": "solvic-capture", "version": 1, "library": "1.0.0", "platform": "p",
         "date": "d", "devices": []},
        {"op": "open", "us": 1000, "index": 0, "status": 0, "handle": 7},
        {"op": "checkRxQueue", "us": 500, "handle": 7, "status": 0, "waiting": 0,
         "queueStatus": 0, "times": 9, "spanUs": 7000},
        {"op": "checkRxQueue", "us": 300, "handle": 7, "status": 0, "waiting": 2,
         "queueStatus": 0},
        {"op": "read", "us": 200, "handle": 7, "wanted": 64, "status": 0, "got": 2,
         "bytes": "e000"},
        {"end": "the recording was stopped", "exit": 3},
    ])  # fmt: skip
    shown = tool("capture", "show", str(capture))
    assert shown.returncode == 0, shown.stderr
    # Each operation's "us" counts from the start of the one before: after a
    # run, from its last query.
    assert [line.split(" ms ")[0] for line in shown.stdout.splitlines()[2:-1]] == [
        "trace      1.000", "trace      1.500", "trace      8.800", "trace      9.000"]
    assert shown.stdout.splitlines()[-1] == \
        "recording ended here; the program exits with status 3"
    assert "asked 9 times over 7.000 ms" in shown.stdout


# A broken line, where, and what the check says of it.
BROKEN = [
    ("not json", 2, "column 1: expected {"),
    ('{"op":"fly","us":1,"status":0}', 2, 'unknown operation "fly"'),
    ('{"op":"close","us":1,"status":0}', 2, 'the field "handle" is missing'),
    ('{"op":"close","us":1,"status":0,"handle":1,"colour":2}', 2, 'unknown field "colour"'),
    ('{"op":"close","us":-1,"status":0,"handle":1}', 2, 'the field "us" must be'),
    ('{"op":"read","us":1,"status":0,"handle":1,"wanted":64,"got":3,"bytes":"0102"}', 2,
     'the read delivered 3 bytes'),
    ('{"op":"read","us":1,"status":0,"handle":1,"wanted":64,"got":2,"bytes":"%s"}' % ("00" * 27),
     2, 'the read delivered 2 bytes ("got", at most "wanted") but "bytes" holds 27'),
    ('{"op":"close","us":18446744073709551617,"status":0,"handle":1}', 2, "a number too large"),
    ('{"op":"close","us":1,"status":0,"handle":18446744073709551616}', 2, "a number too large"),
    ('{"op":"write","us":1,"status":0,"handle":1,"bytes":"0g","written":1}', 2, "hex digits only"),
    ('{"op":"close","us":1,"status":0,"handle":1,"handle":2}', 2, "a key given twice"),
    ('{"op":"close","us":1.5,"status":0,"handle":1}', 2, "a number must be whole"),
    ('{"op":"close","us":1,"status":4294967296,"handle":1}', 2, "32-bit signed"),
    ('{"op":"close","us":86400000001,"status":0,"handle":1}', 2, "from 0 to 86400000000"),
    ('{"op":"getNumDevices","us":1,"status":0,"count":100000}', 2, "at most 256 devices"),
    ('{"a":[{"b":[{}]}]}', 2, "nested too deep"),
    ("x" * 20000, 2, "a line longer than 16384 bytes"),
]  # fmt: skip


@pytest.mark.parametrize("line, number, message", BROKEN, ids=[b[2] for b in BROKEN])
def test_check_names_the_line_of_the_first_error(tour_capture, line, number, message):
    capture, _ = tour_capture
    text = capture.read_text().splitlines()
    capture.write_text("\n".join([text[0], line] + text[1:]) + "\n")
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 1
    assert checked.stderr.startswith(f"solvic: {capture}:{number}: ")
    assert message in checked.stderr


@pytest.mark.parametrize("content, message", [
    ("", "the capture is empty"),
    ('{"format":"other","version":1}\n', "this is no solvic capture"),
    ('{"format":"solvic-capture","version":2}\n', "capture format version 2 is not known"),
], ids=["empty", "foreign", "newer"])  # fmt: skip
def test_check_refuses_what_is_no_capture(tmp_path, content, message):
    capture = tmp_path / "c.jsonl"
    capture.write_text(content)
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 1 and message in checked.stderr
    assert tool("capture", "check", str(tmp_path)).returncode == 1  # a directory is no capture
    # The replay never falls back to the model: the unit is absent.
    replayed = tool("--replay", str(capture), "version")
    assert replayed.returncode == 1 and message in replayed.stderr


@pytest.mark.parametrize("name, message", [
    ("missing.jsonl", "not a regular file (or it does not exist)"),
    ("", "not a regular file"),  # the directory itself
    ("broken.jsonl", "the field \"format\" is missing"),
], ids=["missing", "directory", "broken"])  # fmt: skip
def test_a_replay_that_cannot_be_read_fails_even_a_command_that_sends_nothing(tmp_path, name,
                                                                            message):
    (tmp_path / "broken.jsonl").write_text('{"op":"close"}\n')
    replayed = tool("--replay", str(tmp_path / name), "settings")
    assert replayed.returncode == 1
    assert message in replayed.stderr


def edid_blocks(records):
    """The base block of the first EDID read, from its answers."""
    block = bytearray()
    for n, r in enumerate(records):
        if r.get("op") == "write" and r["bytes"].startswith("1110b0") and len(block) < 128:
            answer = next(a for a in records[n:] if a.get("op") == "read")
            block += bytes.fromhex(answer["bytes"])[:16]
    return bytes(block[:128])


def test_redact_replaces_the_edid_serials_and_keeps_the_capture_replayable(tmp_path):
    capture, redacted = tmp_path / "c.jsonl", tmp_path / "r.jsonl"
    env = {"SOLVIC_VIRTUAL_DEVICES": "4711,2025"}
    live = tool("--virtual", "--record", str(capture), "edid", "get", "tx0", env=env)
    assert live.returncode == 0, live.stderr
    done = tool("capture", "redact", str(capture), str(redacted))
    assert done.returncode == 0, done.stderr
    assert "serials of 1 EDID and" in done.stdout
    before, after = edid_blocks(lines(capture)), edid_blocks(lines(redacted))
    assert before[12:16] != b"\0\0\0\0" and after[12:16] == b"\0\0\0\0"
    assert sum(after) % 256 == 0 and len(after) == 128
    assert [i for i in range(128) if before[i] != after[i] and not 12 <= i < 16] in ([127], [])
    text = redacted.read_text()
    assert "4711" not in text and "34373131" not in text  # nor in hex
    assert lines(redacted)[0]["devices"][0]["serial"] == "serial-0"
    replayed = tool("--replay", str(redacted), "edid", "get", "tx0",
                    env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 0, replayed.stderr
    differing = [(a, b) for a, b in zip(live.stdout.splitlines(), replayed.stdout.splitlines()) if a != b]
    assert len(differing) == 1 and "serial 0" in differing[0][1]
    # The original is never replaced.
    assert tool("capture", "redact", str(capture), str(redacted)).returncode == 2


def test_doctor_capture_yields_the_diagnosis_and_a_redacted_capture(tmp_path):
    capture = tmp_path / "report.jsonl"
    env = {"SOLVIC_VIRTUAL_DEVICES": "4711,2025"}
    diagnosed = tool("--virtual", "doctor", "--capture", str(capture), env=env)
    assert diagnosed.returncode == 0, diagnosed.stderr
    assert "All is well" in diagnosed.stdout
    assert f"the capture of these checks is in {capture}" in diagnosed.stderr
    assert list(tmp_path.iterdir()) == [capture]  # nothing unredacted is left
    assert "4711" not in capture.read_text()
    assert tool("capture", "check", str(capture)).returncode == 0
    replayed = tool("--replay", str(capture), "doctor", env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 0 and "firmware        ok    1.00 virtual" in replayed.stdout
    assert tool("--virtual", "doctor", "--capture", str(capture)).returncode == 2  # never replaced


def test_the_panel_records_with_the_same_option(tmp_path):
    capture = tmp_path / "panel.jsonl"
    panel = subprocess.Popen([TOOL, "--virtual", "--record", str(capture), "serve", "--port", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=clean_env())
    try:
        assert panel.stdout.readline().startswith("http://127.0.0.1:")
    finally:
        panel.terminate()
        panel.wait(timeout=30)
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0, checked.stderr
    assert any(r.get("op") == "open" for r in lines(capture)[1:])


def test_a_killed_program_leaves_a_capture_that_reads(tmp_path):
    capture = tmp_path / "killed.jsonl"
    watch = subprocess.Popen([TOOL, "--virtual", "--record", str(capture), "watch", "--interval",
                              "0.05", "version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             env=clean_env())
    watch.stdout.readline()
    time.sleep(0.3)
    watch.kill()
    watch.wait(timeout=30)
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0, checked.stderr
    assert sum(1 for r in lines(capture) if r.get("op") == "read") >= 2


def test_a_replay_that_leaves_recorded_operations_unmade_fails(tmp_path):
    # Two calls recorded (a program that sets CEC, then the logo LED, each
    # call opening and closing the unit), one replayed: not the run that was
    # recorded.
    first, second = tmp_path / "cec.jsonl", tmp_path / "led.jsonl"
    assert tool("--virtual", "--record", str(first), "set", "cec", "on").returncode == 0
    assert tool("--virtual", "--record", str(second), "set", "logo-led", "on").returncode == 0
    capture = tmp_path / "two.jsonl"
    capture.write_text("".join(first.read_text().splitlines(True)[:-1]) +
                       "".join(second.read_text().splitlines(True)[1:]))
    replayed = tool("--replay", str(capture), "set", "cec", "on",
                    env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 1
    assert "cec = on" in replayed.stdout
    assert "operations the program did not make, from getNumDevices" in replayed.stderr, \
        replayed.stderr


def test_a_recording_ends_with_the_exit_status(tmp_path):
    capture = tmp_path / "c.jsonl"
    assert tool("--virtual", "--record", str(capture), "version").returncode == 0
    assert lines(capture)[-1] == {"end": "the recording was stopped", "exit": 0}
    failed = tool("--virtual", "--record", str(capture), "--unit", "3", "version")
    assert failed.returncode == 1
    assert lines(capture)[-1] == {"end": "the recording was stopped", "exit": 1}
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0 and "the program exited with status 1" in checked.stdout


def test_a_program_killed_in_a_wait_replays_the_wait(tmp_path):
    # Killed while it waited for an answer: no closing line, and the run of
    # queue queries it was making never written. The replay waits as the
    # program did, to the end of the answer window, and says the capture
    # was cut.
    capture = tmp_path / "killed.jsonl"
    live = subprocess.Popen([TOOL, "--virtual", "--record", str(capture), "version"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=clean_env(SOLVIC_VIRTUAL_LATENCY_MS="9000"))
    deadline = time.monotonic() + 30
    while '"op":"write"' not in (capture.read_text() if capture.exists() else ""):
        assert time.monotonic() < deadline
        time.sleep(0.05)
    live.kill()
    live.wait(timeout=30)
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0 and "(cut:" in checked.stdout, checked.stdout + checked.stderr
    replayed = tool("--replay", str(capture), "version", env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 1
    assert "did not answer request 0xE0 within 4000 ms" in replayed.stderr, replayed.stderr
    assert "the capture was cut here" in replayed.stderr


def test_the_first_line_names_the_command_and_a_bridge_library_that_did_not_load(tmp_path):
    capture = tmp_path / "c.jsonl"
    run = tool("--record", str(capture), "version", env={"LD_LIBRARY_PATH": str(tmp_path)})
    assert run.returncode == 1
    header = lines(capture)[0]
    assert header["command"] == [TOOL, "--record", str(capture), "version"]
    assert "libSiUSBXp" in header["bridgeNotLoaded"], header
    assert header["bridgeNotLoaded"] in run.stderr
    shown = tool("capture", "show", str(capture)).stdout.splitlines()
    assert shown[1] == f"command: {TOOL} --record {capture} version"
    assert shown[2] == "the bridge library was not loaded: " + header["bridgeNotLoaded"]


def test_show_escapes_what_would_drive_a_terminal(tmp_path):
    capture = tmp_path / "c.jsonl"
    write_lines(capture, [
        {"format": "solvic-capture", "version": 1, "library": "1\u001b[2J", "platform": "p\u0007",
         "date": "d", "command": ["prog\u0000", "a\\b"],
         "devices": [{"index": 0, "serial": "\u001b]0;x\u0007", "description": "d", "link": "l"}]},
        {"end": "the recording was stopped"},
    ])  # fmt: skip
    shown = tool("capture", "show", str(capture))
    assert shown.returncode == 0, shown.stderr
    assert not any(c in shown.stdout for c in "\x1b\x07\x00")
    assert shown.stdout.splitlines()[:3] == [
        "capture of library 1\\x1B[2J on p\\x07, d, 0 operations",
        "command: prog\\x00 a\\\\b",
        'device 0: serial "\\x1B]0;x\\x07", link "l", "d"']


def test_capture_replay_runs_the_recorded_command_against_the_capture(tmp_path):
    capture = tmp_path / "c.jsonl"
    live = tool("--virtual", "--record", str(capture), "--json", "status", "rx0")
    assert live.returncode == 0, live.stderr
    replayed = tool("capture", "replay", str(capture), env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert (replayed.returncode, replayed.stdout) == (0, live.stdout), replayed.stderr
    assert lines(capture)[-1]["exit"] == 0  # not recorded over
    tour_run = tmp_path / "tour.jsonl"
    assert tour({"SOLVIC_RECORD": str(tour_run)}).returncode == 0
    refused = tool("capture", "replay", str(tour_run))
    assert refused.returncode == 1
    assert f"was recorded by {TOUR}, not by this tool" in refused.stderr


def test_the_format_example_of_the_docs_is_a_recording_of_today(tmp_path):
    # docs/capture.md shows a recording of `set input-port rx1`: the library
    # must make the same operations today, times and dates aside.
    live = tool("--virtual", "--record", "run.jsonl", "set", "input-port", "rx1", cwd=tmp_path,
                env={"SOLVIC_VIRTUAL_LATENCY_MS": "50"})
    assert live.returncode == 0, live.stderr
    recorded = lines(tmp_path / "run.jsonl")
    blocks = (HERE.parents[1] / "docs" / "capture.md").read_text().split("```json\n")
    documented = [json.loads(line) for block in blocks[1:3]
                  for line in block.split("```")[0].splitlines()]

    def timeless(record):
        return {k: v for k, v in record.items()
                if k not in ("us", "date", "times", "spanUs", "command")}

    assert [timeless(r) for r in documented] == [timeless(r) for r in recorded], \
        "docs/capture.md's example is out of date; a recording of today:\n" + \
        (tmp_path / "run.jsonl").read_text()
    assert documented[0]["command"][1:] == recorded[0]["command"][1:]


def test_a_c_programs_usb_open_replays_for_the_tool_by_requests(tmp_path):
    # usbOpen(), setCec(ON), usbClose() from a program (kept here): the same
    # request on the wire as `solvic set cec on`, its housekeeping in another
    # order.
    capture = HERE / "usb-open-set-cec.jsonl"
    fast = {"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"}
    strict = tool("--replay", str(capture), "set", "cec", "on", env=fast)
    assert strict.returncode == 1
    assert "the capture has getNumDevices here, but the library made open" in strict.stderr
    for by in (["--replay-match", "requests"], []):
        env = fast if by else {**fast, "SOLVIC_VIRTUAL_REPLAY_MATCH": "requests"}
        matched = tool("--replay", str(capture), *by, "set", "cec", "on", env=env)
        # The kept capture was made by an earlier release, which a line says.
        said = [l for l in matched.stderr.splitlines() if "was recorded by library" not in l]
        assert (matched.returncode, matched.stdout, said) == (0, "cec = on\n", [])
    other = tool("--replay", str(capture), "--replay-match", "requests", "set", "cec", "off",
                 env=fast)
    assert other.returncode == 1
    assert (f"{capture}:10: the capture has write request 0xE0 (setting 0x38) here, but the "
            "library made write request 0xE0 (setting 0x38); no request had matched yet") \
        in other.stderr
    assert "  expected 10 04 e0 38 01\n  got      10 04 e0 38 00\n" in other.stderr
    bogus = tool("--replay", str(capture), "set", "cec", "on",
                 env={**fast, "SOLVIC_VIRTUAL_REPLAY_MATCH": "loose"})
    assert bogus.returncode == 1 and "SOLVIC_VIRTUAL_REPLAY_MATCH is strict or requests" in bogus.stderr
    assert tool("--replay-match", "requests", "--virtual", "version").returncode == 2


def test_a_capture_of_another_library_version_replays_with_a_warning(tmp_path):
    capture, args = kept_copy(tmp_path)
    records = lines(capture)
    current = tool("--version").stdout.split("library ")[1].rstrip(")\n")
    for version, warned in (("0.9.0", True), (current, False)):
        records[0]["library"] = version
        write_lines(capture, records)
        replayed = tool("--replay", str(capture), *args, env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
        assert replayed.returncode == 0, replayed.stderr
        said = f"solvic: {capture.name} was recorded by library {version}, and this is library"
        assert (said in replayed.stderr) == warned, replayed.stderr


def test_check_names_a_pause_longer_than_a_replay_waits(tmp_path):
    capture = tmp_path / "c.jsonl"
    write_lines(capture, [
        {"format": "solvic-capture", "version": 1, "library": "1", "platform": "p", "date": "d",
         "devices": []},
        {"op": "getNumDevices", "us": 1, "status": 0, "count": 0},
        {"op": "getNumDevices", "us": 86400000000, "status": 0, "count": 0},
        {"end": "the recording was stopped"},
    ])  # fmt: skip
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0, checked.stderr
    assert "line 3 pauses longer than 60 s, which a paced replay cuts to that" in checked.stdout


def test_a_ring_of_files_keeps_the_last_and_the_newest_replays(tmp_path):
    capture = tmp_path / "r.jsonl"
    batch = tmp_path / "many.txt"
    batch.write_text("version\n" * 5000)
    run = tool("--virtual", "--record", str(capture), "--record-keep", "2", "batch", str(batch),
               env={"SOLVIC_RECORD_MAX_MB": "1", "SOLVIC_VIRTUAL_LATENCY_MS": "0"})
    assert run.returncode == 0, run.stderr
    assert run.stdout.count("firmware") == 5000 and "stopped" not in run.stderr
    older = tmp_path / "r.jsonl.1"
    assert older.exists() and not (tmp_path / "r.jsonl.2").exists()
    for each in (capture, older):
        checked = tool("capture", "check", str(each))
        assert checked.returncode == 0, checked.stderr
        assert each.stat().st_size <= 1024 * 1024
    assert lines(older)[-1]["stopped"].endswith("goes on in a new file")
    assert lines(capture)[-1] == {"end": "the recording was stopped", "exit": 0}
    # The newest file begins at a request: it replays for as many versions
    # as it holds, by requests (the connection was open as it began).
    writes = sum(1 for r in lines(capture) if r.get("op") == "write")
    few = tmp_path / "few.txt"
    few.write_text("version\n" * writes)
    replayed = tool("--replay", str(capture), "--replay-match", "requests", "batch", str(few),
                    env={"SOLVIC_VIRTUAL_REPLAY_SPEED": "0"})
    assert replayed.returncode == 0, replayed.stderr
    assert replayed.stdout.count("firmware") == writes
    assert tool("--virtual", "--record-keep", "2", "version").returncode == 2


def test_sigusr1_ends_and_begins_again_the_recording_of_a_running_panel(tmp_path):
    capture = tmp_path / "panel.jsonl"
    panel = subprocess.Popen([TOOL, "--virtual", "--record", str(capture), "serve", "--port", "0",
                              "--poll-interval", "0.2"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=clean_env())
    try:
        assert panel.stdout.readline().startswith("http://127.0.0.1:")

        def said(words):
            seen = []
            while not seen or words not in seen[-1]:
                seen.append(panel.stderr.readline())
                assert seen[-1], seen

        panel.send_signal(signal.SIGUSR1)
        said(f"recording to {capture} ended (SIGUSR1)")
        first = lines(capture)
        assert first[-1] == {"end": "the recording was stopped"}
        panel.send_signal(signal.SIGUSR1)
        said(f"recording to {capture} again (SIGUSR1)")
        # The panel's next poll goes into the new capture.
        deadline = time.monotonic() + 30
        while capture.stat().st_size == 0:
            assert time.monotonic() < deadline
            time.sleep(0.05)
    finally:
        panel.terminate()  # which ends the panel at once: its capture is cut
        panel.wait(timeout=30)
    checked = tool("capture", "check", str(capture))
    assert checked.returncode == 0 and "(cut:" in checked.stdout, checked.stdout + checked.stderr
    assert lines(capture)[0]["format"] == "solvic-capture"
    assert sum(1 for r in lines(capture) if r.get("op") == "write") >= 1
