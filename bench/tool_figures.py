#!/usr/bin/python3
"""The tool's figures, each as a ratio against a reference measured in the same run.

  panel_over_library_1, _8  kept-alive GET /api/version requests per second to
                            `solvic --virtual serve`, from 1 and from 8 clients,
                            over getSolvicVersion() calls per second held open by a
                            C program from 1 and 8 threads (1 ms answers)
  mqtt_over_echo            `solvic --virtual mqtt`: median time from publishing
                            `cec/set` to seeing `cec/state` change, over the
                            median round trip of a message through the same
                            broker without the tool (TCP_NODELAY on the broker)
  start_over_c              `solvic --virtual version` over a C program making
                            the same calls (median wall time of a whole run)
  help_over_c               `solvic --help` over the same C program
  batch_cpu_per_line_us     CPU time of one `batch` line (`set cec on|off`) at
                            0 ms answers, with the C program's CPU time per
                            setCec call and their difference
  python_import_over_stdlib `import solvic` over importing the standard modules
                            that it loads
  python_call_added_us      CPU time of one Solvic.set_cec call held open at
                            0 ms answers, less the C program's per setCec call

Usage (from the source tree, after building the benchmark):

  bench/tool_figures.py --build build-bench               every figure, a few seconds each
  bench/tool_figures.py --build build-bench --quick       every figure briefly (CI)
  bench/tool_figures.py --build build-bench --only panel --json figures.json

A figure whose program is not there (no broker, a tool built without serve or
mqtt) is reported as skipped; any other failure makes the exit status 1. The
figures are printed as `name value`, one a line, and written as JSON with
--json. `solvic serve` and `solvic mqtt` are run as such, so the services may
be built into the tool or be executables beside it.

Each family is measured by a module beside this script, tool_figures_<family>.py;
what they share (the build's programs, the reference program, the running of
programs) is in tool_figures_setup.py.
"""

import argparse
import json
import sys
import tempfile
from pathlib import Path

from tool_figures_batch import batch_figures
from tool_figures_mqtt import mqtt_figures
from tool_figures_panel import panel_figures
from tool_figures_python import python_figures
from tool_figures_setup import Setup, Skipped
from tool_figures_start import start_figures

FIGURES = {"panel": panel_figures, "mqtt": mqtt_figures, "start": start_figures,
           "batch": batch_figures, "python": python_figures}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="the build directory")
    parser.add_argument("--quick", action="store_true", help="a short run: that it works")
    parser.add_argument("--only", action="append", choices=sorted(FIGURES),
                        help="measure only these (repeatable)")
    parser.add_argument("--json", help="write the figures to this file")
    arguments = parser.parse_args()

    figures, problems, skipped = {}, [], []
    with tempfile.TemporaryDirectory(prefix="solvic-figures.") as scratch:
        setup = Setup(arguments.build, arguments.quick, scratch)
        for name in arguments.only or FIGURES:
            try:
                figures.update(FIGURES[name](setup))
            except Skipped as reason:
                skipped.append(name)
                print(f"{name}: skipped: {reason}", file=sys.stderr)
            except Exception as failure:  # noqa: BLE001 - every failure is reported alike
                problems.append(name)
                print(f"{name}: {failure}", file=sys.stderr)
    for key, value in figures.items():
        print(f"{key} {value}")
    if arguments.json:
        Path(arguments.json).write_text(json.dumps(
            {"figures": figures, "skipped": skipped, "failed": problems}, indent=1) + "\n")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
