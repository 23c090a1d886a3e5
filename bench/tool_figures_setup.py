"""What every tool figure needs: the build's programs, the virtual unit's
environment, the reference program's figures and the running of programs."""

import os
import subprocess
import time
from pathlib import Path

# The programs that the figures run, as the build directory holds them.
TOOL = "tools/solvic"
REFERENCE = "bench/solvic_bench_tool_reference"
VIRTUAL_DROPIN = "virtual/dropin/libSiUSBXp.so"
LIBRARY = "src/libsolvic.so"

# How long a service (the panel, the broker, the MQTT tool) may take to start.
STARTUP_TIMEOUT = 20


class Skipped(Exception):
    """A figure that this machine or build cannot measure."""


class Setup:
    def __init__(self, build, quick, scratch):
        self.build = Path(build).resolve()
        self.quick = quick
        self.scratch = Path(scratch)
        self.tool = self._program(TOOL)
        self.reference = self._program(REFERENCE)
        self.dropin = self._program(VIRTUAL_DROPIN)
        self.library = self._program(LIBRARY)

    def _program(self, relative):
        path = self.build / relative
        if not path.exists():
            raise SystemExit(f"tool_figures: {path} is missing (build the benchmark and the tool)")
        return path

    def environment(self, latency_ms):
        env = dict(os.environ)
        env["SOLVIC_VIRTUAL_LATENCY_MS"] = str(latency_ms)
        env["SOLVIC_VIRTUAL_LIBRARY"] = str(self.dropin)
        env.pop("SOLVIC_VIRTUAL_STATE", None)
        return env

    def seconds(self, full):
        return 0.3 if self.quick else full

    def reference_value(self, *arguments, latency_ms):
        done = subprocess.run([str(self.reference), *arguments], env=self.environment(latency_ms),
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"reference {' '.join(arguments)}: {done.stderr.strip()}")
        return float(done.stdout.strip())


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wall_time(command, env):
    started = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - started
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.decode()}")
    return took
