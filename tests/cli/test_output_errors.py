"""Results that did not reach where they were going: standard output or an
output file on a full disk (a file size limit, which binds root too) or on
/dev/full. A cut result is never an exit status of 0."""
import os
import resource
import signal
import subprocess

import pytest

TOOL = os.environ["SOLVIC_TOOL"]
ENV = {k: v for k, v in os.environ.items() if not k.startswith("SOLVIC_VIRTUAL")}


def no_room_beyond(size):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def run(args, stdout, limit=None):
    result = subprocess.run([TOOL, "--virtual", *args], stdout=stdout, stderr=subprocess.PIPE,
                            env=ENV, timeout=30, preexec_fn=limit)
    result.stderr = result.stderr.decode()
    return result


@pytest.mark.parametrize("args", [("version",), ("--json", "status", "rx0"),
                                  ("edid", "get", "tx0", "--raw")])
def test_standard_output_that_cannot_be_written_is_exit_1(args):
    with open("/dev/full", "w") as full:
        result = run(args, full)
    assert result.returncode == 1, result.stderr
    assert "cannot write standard output: No space left on device" in result.stderr


def test_standard_output_and_an_output_file_on_a_full_disk_are_exit_1(tmp_path):
    redirected = tmp_path / "redirected.bin"
    with open(redirected, "w") as out:
        result = run(("edid", "get", "tx0", "--raw"), out, no_room_beyond(100))
    assert result.returncode == 1 and "File too large" in result.stderr, result.stderr
    output = tmp_path / "edid.bin"
    result = run(("edid", "get", "tx0", "-o", str(output)), subprocess.PIPE, no_room_beyond(100))
    assert result.returncode == 1, result.stderr
    assert "cannot write %s: File too large" % output in result.stderr
    whole = run(("edid", "get", "tx0", "--raw"), subprocess.PIPE)
    assert whole.returncode == 0 and len(whole.stdout) == 256  # what the limit cut
