"""The Python figures: the wall time of `import solvic` over importing the
standard modules that it loads, and the CPU time that one Solvic.set_cec call
adds to the C program's setCec."""

import shutil
import statistics
import subprocess
import sys
from pathlib import Path

from tool_figures_setup import wall_time

SOURCE = Path(__file__).resolve().parent.parent


def python_figures(setup):
    python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
    env = setup.environment(0)
    # The package as an install holds it, compiled: the standard modules it
    # is measured against are, and PYTHONDONTWRITEBYTECODE would otherwise
    # add a compilation of every source file to each import.
    package = setup.scratch / "python"
    shutil.copytree(SOURCE / "python" / "solvic", package / "solvic",
                    ignore=shutil.ignore_patterns("__pycache__"))
    subprocess.run([python, "-m", "compileall", "-q", str(package)], check=True, timeout=120)
    env["PYTHONPATH"] = str(package)
    env["SOLVIC_LIBRARY"] = str(setup.library)
    listing = subprocess.run(
        [python, "-c", "import sys; before = set(sys.modules); import solvic; "
         "print(' '.join(sorted(m for m in set(sys.modules) - before "
         "if m.split('.')[0] != 'solvic' and not m.startswith('_'))))"],
        env=env, capture_output=True, text=True, timeout=60)
    if listing.returncode != 0:
        raise RuntimeError(f"import solvic: {listing.stderr.strip()}")
    standard = listing.stdout.split()
    runs = 5 if setup.quick else 30
    imports = {"solvic": [python, "-c", "import solvic"],
               "standard": [python, "-c", "import " + ", ".join(standard or ["sys"])]}
    times = {name: [] for name in imports}
    for _ in range(runs):
        for name, command in imports.items():
            times[name].append(wall_time(command, env))
    solvic_ms = statistics.median(times["solvic"]) * 1e3
    standard_ms = statistics.median(times["standard"]) * 1e3

    calls = 2000 if setup.quick else 20000
    timing = subprocess.run(
        [python, "-c",
         "import sys, time, solvic\n"
         "calls = int(sys.argv[1])\n"
         "with solvic.Solvic(virtual=True) as s:\n"
         "    s.set_cec(True)\n"
         "    begun = time.process_time()\n"
         "    for i in range(calls):\n"
         "        s.set_cec(i % 2 == 0)\n"
         "    print((time.process_time() - begun) / calls * 1e6)\n", str(calls)],
        env=env, capture_output=True, text=True, timeout=300)
    if timing.returncode != 0:
        raise RuntimeError(f"Solvic.set_cec: {timing.stderr.strip()}")
    python_us = float(timing.stdout.strip())
    c_us = setup.reference_value("cpu-per-call", str(calls), latency_ms=0)
    return {"python_import_ms": round(solvic_ms, 2), "stdlib_import_ms": round(standard_ms, 2),
            "python_import_over_stdlib": round(solvic_ms / standard_ms, 2),
            "python_call_cpu_us": round(python_us, 2),
            "python_call_added_us": round(python_us - c_us, 2)}
