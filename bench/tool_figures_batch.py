"""The batch figure: the CPU time of one `batch` line (`set cec on|off`) at 0 ms
answers, over the C program's CPU time per setCec call."""

import os
import statistics
import subprocess
import tempfile


def child_cpu_seconds(command, env, stdin_path):
    # Its errors go to a file, not a pipe: a pipe that nobody reads while
    # wait4 waits would stop a child that writes more than the pipe holds.
    with open(stdin_path, "rb") as given, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(command, env=env, stdin=given, stdout=subprocess.DEVNULL,
                                   stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"{' '.join(command)}: exit {process.returncode}: "
                               f"{errors.read().decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime


def batch_figures(setup):
    lines = 500 if setup.quick else 5000
    env = setup.environment(0)
    short, long = setup.scratch / "batch-1", setup.scratch / "batch-n"
    short.write_text("set cec on\n")
    long.write_text("".join("set cec %s\n" % ("on" if i % 2 else "off") for i in range(lines)))
    command = [str(setup.tool), "--virtual", "batch", "-"]
    rounds = 1 if setup.quick else 3
    per_line = []
    for _ in range(rounds):
        base = child_cpu_seconds(command, env, short)
        full = child_cpu_seconds(command, env, long)
        per_line.append((full - base) / (lines - 1) * 1e6)
    line_us = statistics.median(per_line)
    call_us = setup.reference_value("cpu-per-call", str(lines), latency_ms=0)
    return {"batch_cpu_per_line_us": round(line_us, 2), "library_cpu_per_call_us": round(call_us, 3),
            "batch_cpu_beyond_call_us": round(line_us - call_us, 2)}
