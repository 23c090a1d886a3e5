"""The virtual unit's state file under other programs and careless users:
its lock (held by another program, not a regular file, many writers at
once), a file changed under a running tool, a file the user protected, and
temporary files of writers that were stopped."""
import fcntl
import os
import random
import resource
import signal
import subprocess
import time

import pytest

TOOL = os.environ["SOLVIC_TOOL"]
STATE_LINE = "solvic-virtual-state 1"
# The tests' writers wait a fraction of a second for the lock, not seconds.
SHORT_WAIT = {"SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS": "300"}


class Unit:
    def __init__(self, tmp_path):
        self.dir = tmp_path
        self.state = tmp_path / "unit.state"
        self.lock = tmp_path / "unit.state.lock"
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SOLVIC_VIRTUAL")}
        # These look at the drop-in's own handling of its file, in the
        # process that loads it: no owner (an empty program starts none).
        self.env["SOLVIC_OWNER_PROGRAM"] = ""

    def command(self, *args):
        return [TOOL, "--virtual", "--state", str(self.state), *args]

    def run(self, *args, env=None, **kw):
        return subprocess.run(self.command(*args), capture_output=True, text=True,
                              env={**self.env, **(env or {})}, timeout=30, **kw)

    def ok(self, *args, **kw):
        result = self.run(*args, **kw)
        assert result.returncode == 0, (args, result.stderr)
        return result

    def parameter(self, pid):
        prefix = "parameter %02x " % pid
        found = [l for l in self.state.read_text().splitlines() if l.startswith(prefix)]
        return int(found[0].split()[2], 16) if found else None

    def temporaries(self):
        """Whatever else is beside the state file and its locks (the writers'
        one, and the one of the unit's open, which an opener killed before
        its close leaves behind, held by nobody)."""
        return sorted(p.name for p in self.dir.iterdir()
                      if p.name not in ("unit.state", "unit.state.lock", "unit.state.open"))


@pytest.fixture
def unit(tmp_path):
    return Unit(tmp_path)


def hold_lock(path):
    holder = open(path, "a")
    fcntl.flock(holder, fcntl.LOCK_EX)
    return holder


# ---- the lock -----------------------------------------------------------

def test_a_lock_held_elsewhere_stops_a_writer_after_the_wait_and_never_a_reader(unit):
    unit.ok("set", "cec", "on")
    before = unit.state.read_text()
    with hold_lock(unit.lock):
        started = time.monotonic()
        unit.ok("version", env=SHORT_WAIT)
        unit.ok("status", "rx0")  # without the short wait: a reader never waits at all
        assert time.monotonic() - started < 3
        result = unit.run("set", "cec", "off", env=SHORT_WAIT)
    assert result.returncode == 1, result.stderr
    assert str(unit.lock) in result.stderr and result.stderr.count("waiting for") == 1
    assert unit.state.read_text() == before


@pytest.mark.parametrize("kind", ["directory", "fifo", "symlink"])
def test_a_lock_file_that_is_no_regular_file_is_refused(unit, kind):
    unit.ok("set", "cec", "on")
    before = unit.state.read_text()
    unit.lock.unlink()
    if kind == "directory":
        unit.lock.mkdir()
    elif kind == "fifo":
        os.mkfifo(unit.lock)
    else:
        unit.lock.symlink_to(unit.dir / "elsewhere")
    result = unit.run("--trace", "set", "cec", "off", env=SHORT_WAIT)
    assert result.returncode == 2, result.stderr
    assert str(unit.lock) in result.stderr and "> sent" not in result.stderr
    assert unit.state.read_text() == before and not (unit.dir / "elsewhere").exists()


def test_writers_at_once_each_keep_their_own_setting(unit):
    """Writers that all read the state before any of them writes: each must
    merge into what the one before it wrote, under the lock."""
    unit.ok("set", "cec", "on")
    settings = [("cec", "off"), ("input-port", "rx1"), ("oled-fade", "200"), ("htpc-mode", "on"),
                ("scale", "7"), ("cec-la", "5")]
    # Programs at once on one state file share its unit through its owner.
    shared = {k: v for k, v in unit.env.items() if k != "SOLVIC_OWNER_PROGRAM"}
    with hold_lock(unit.lock):
        writers = [subprocess.Popen(unit.command("set", *s), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, env=shared) for s in settings]
        time.sleep(0.3)  # each has read the state and waits for the lock
    for writer in writers:
        assert writer.wait(timeout=30) == 0, writer.stderr.read()
    one_by_one = Unit(unit.dir / "serial")
    one_by_one.dir.mkdir()
    one_by_one.ok("set", "cec", "on")
    for setting in settings:
        one_by_one.ok("set", *setting)
    assert parameters(unit) == parameters(one_by_one)


def parameters(unit):
    return [l for l in unit.state.read_text().splitlines() if l.startswith("parameter ")]


def test_no_lock_file_beside_a_refused_path_or_a_unit_not_in_use(unit, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    result = subprocess.run([TOOL, "--virtual", "--state", str(fifo), "reset"],
                            capture_output=True, text=True, env=unit.env, timeout=30)
    assert result.returncode == 1 and "FIFO" in result.stderr
    assert not (tmp_path / "fifo.lock").exists()
    eight = {"SOLVIC_VIRTUAL_UNITS": "8"}
    unit.ok("version", env=eight)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["fifo"], "a reader makes no lock file"
    unit.ok("set", "cec", "on", env=eight)
    unit.ok("devices", env=eight)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["fifo", "unit.state", "unit.state.lock"]


# ---- a file that is no state --------------------------------------------

@pytest.mark.parametrize("args, status", [(("reset",), 1), (("set", "cec", "on"), 2),
                                          (("version",), 2)])
def test_a_file_that_is_no_state_is_never_replaced_nor_offered_to_reset(unit, args, status):
    notes = "My notes\nsolvic-virtual-state 1\n"
    unit.state.write_text(notes)
    result = unit.run(*args)
    assert result.returncode == status, result.stderr
    assert "is no state of the virtual unit" in result.stderr and "reset" not in result.stderr
    assert result.stdout == "" and unit.state.read_text() == notes
    assert not unit.lock.exists()


def test_a_replay_in_the_environment_takes_no_state_file(unit, tmp_path):
    """The drop-in would answer from the capture and keep nothing: a change
    printed as made and lost, exactly what --replay with --state refuses."""
    capture = tmp_path / "some.capture"
    capture.write_text("")
    result = unit.run("set", "cec", "on", env={"SOLVIC_VIRTUAL_REPLAY": str(capture)})
    assert result.returncode == 2 and result.stdout == "", result.stderr
    assert "SOLVIC_VIRTUAL_REPLAY" in result.stderr and "--state" in result.stderr
    assert not unit.state.exists()


# ---- a file changed under a running tool -------------------------------

@pytest.mark.parametrize("replacement", [
    "My notes\nnot a state at all\n",
    STATE_LINE + "\nplugged 1\nparameter 38 zz\nparameter 19 01\n",
])
def test_a_file_changed_mid_run_into_something_else_is_left_as_it_is(unit, replacement):
    batch = subprocess.Popen(unit.command("batch"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=unit.env)
    batch.stdin.write("set cec on\n")
    batch.stdin.flush()
    assert batch.stdout.readline().strip() == "cec = on"
    unit.state.write_text(replacement)
    batch.stdin.write("set cec off\n")
    batch.stdin.close()
    assert batch.wait(timeout=30) == 1
    assert "line " in batch.stderr.read()
    assert unit.state.read_text() == replacement


# ---- files the user protected, files left behind ------------------------

def test_a_state_file_the_user_may_not_write_is_refused(unit):
    unit.ok("set", "cec", "on")
    unit.state.chmod(0o444)
    before = os.stat(unit.state)
    result = unit.run("set", "cec", "off")
    assert result.returncode == 1 and "read-only" in result.stderr
    after = os.stat(unit.state)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert unit.parameter(0x38) == 1


def test_a_batch_line_whose_change_is_not_kept_fails_as_it_runs(unit):
    unit.ok("set", "cec", "on")
    unit.state.chmod(0o444)
    lines = "set cec off\nset input-port rx1\nversion\n"
    stopped = unit.run("batch", input=lines)
    assert stopped.returncode == 1 and "stopped at line 1" in stopped.stderr, stopped.stderr
    assert stopped.stderr.count("read-only") == 1 and "input-port" not in stopped.stdout
    each = unit.run("batch", "--keep-going", input=lines)
    assert each.returncode == 1 and "firmware" in each.stdout, each.stderr
    assert each.stderr.count("cannot write the virtual unit's state file") == 2
    assert unit.parameter(0x38) == 1


def test_a_failed_write_leaves_no_temporary_file(unit):
    unit.ok("set", "cec", "on")

    def no_room():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    result = unit.run("set", "cec", "off", preexec_fn=no_room)
    assert result.returncode == 1 and "cannot write" in result.stderr
    assert unit.temporaries() == [] and unit.parameter(0x38) == 1


def test_writers_stopped_by_a_signal_leave_no_temporary_file(unit):
    unit.ok("set", "cec", "on")
    rng = random.Random(29)
    for round in range(40):
        writer = subprocess.Popen(unit.command("batch"), stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=unit.env)
        writer.stdin.write(b"set cec off\nset cec on\n" * 50)
        writer.stdin.flush()
        time.sleep(rng.uniform(0.0, 0.02))
        writer.send_signal((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)[round % 3])
        writer.stdin.close()
        writer.wait(timeout=30)
    assert unit.temporaries() == []
    assert unit.state.read_text().startswith(STATE_LINE)


def test_the_next_writer_removes_only_stale_temporaries_of_its_own_file(unit):
    unit.ok("set", "cec", "on")
    old = time.time() - 120
    stale, fresh = unit.dir / "unit.state.a1B2c3.tmp", unit.dir / "unit.state.d4e5f6.tmp"
    others = [unit.dir / "unit.state.backup", unit.dir / "unit.state.1.abcdef.tmp",
              unit.dir / "unit.state.abcdefg.tmp"]
    for path in [stale, fresh] + others:
        path.write_text("x")
    for path in [stale] + others:
        os.utime(path, (old, old))
    unit.ok("set", "cec", "off")
    assert not stale.exists() and fresh.exists() and all(p.exists() for p in others)
