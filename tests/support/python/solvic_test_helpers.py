"""What the Python suites of the tool (`solvic serve`, `solvic mqtt`) share:
waiting for a condition, a free loopback port, the tool's command line and
the virtual unit's state file. Each suite's conftest.py puts this directory
on sys.path and imports from here."""

import os
import re
import resource
import signal
import socket
import subprocess
import time

import pytest

# SOLVIC_TOOL_WRAPPER runs the tool under another program, e.g.
# "valgrind --error-exitcode=99 --leak-check=full": a slower start.
WRAPPER = os.environ.get("SOLVIC_TOOL_WRAPPER", "").split()
TIMEOUT = float(os.environ.get("SOLVIC_TEST_TIMEOUT", "40" if WRAPPER else "10"))
# The bound, in seconds, for an answer that must come at once rather than
# after a time-out of the server's own (5 s and more). A build that slows the
# server several times over (ThreadSanitizer) sets a larger one that is
# still well short of those.
AT_ONCE = float(os.environ.get("SOLVIC_TEST_AT_ONCE", "1.0"))


def pytest_collection_modifyitems(config, items):
    """SOLVIC_TEST_SHARD=K/N runs every N-th test from the K-th (1 to N) only,
    so that N processes share a suite whose tests mostly wait (for wine, or for
    each tool to start and claim its id). Each suite's conftest.py imports it."""
    shard = os.environ.get("SOLVIC_TEST_SHARD", "")
    if not shard:
        return
    match = re.fullmatch(r"([1-9][0-9]*)/([1-9][0-9]*)", shard)
    if not match or int(match.group(1)) > int(match.group(2)):
        raise pytest.UsageError(f"SOLVIC_TEST_SHARD is K/N with K from 1 to N, not {shard!r}")
    number, count = int(match.group(1)), int(match.group(2))
    kept = [item for index, item in enumerate(items) if index % count == number - 1]
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept


def wait_until(predicate, timeout=None, what="condition"):
    """The first true value `predicate` returns, polled until `timeout`."""
    deadline = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def no_room_beyond(size):
    """A preexec_fn for a program whose files may not grow past `size` bytes,
    as on a full disk (root too): its writes beyond fail with EFBIG instead
    of a signal ending it. Pipes are not limited."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tool_path():
    """The built solvic executable that CTest names in SOLVIC_TOOL."""
    path = os.environ.get("SOLVIC_TOOL")
    if not path:
        pytest.exit("SOLVIC_TOOL must name the built solvic executable", returncode=2)
    return path


def tool_command(tool, *arguments):
    """The command line that runs `tool`, under the wrapper when one is set."""
    return [*WRAPPER, tool, *arguments]


def state_file_parameter(state_file, parameter_id):
    """A setting as the virtual unit keeps it in its state file, or None."""
    if not os.path.exists(state_file):
        return None
    with open(state_file) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 3 and fields[0] == "parameter" and int(fields[1], 16) == parameter_id:
                return int(fields[2], 16)
    return None


def stop_process(process, number=signal.SIGTERM):
    """Sends `number` and waits; kills the process when it does not end in
    time. True when it ended by itself."""
    if process.poll() is not None:
        return True
    process.send_signal(number)
    try:
        process.wait(timeout=TIMEOUT)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False
