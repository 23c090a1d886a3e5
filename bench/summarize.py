#!/usr/bin/env python3
"""Prints the figures of a JSON report of solvic_bench as the Markdown tables of
bench/README.md: the ratios side by side, the allocations, the parts, the real
clock and the answer wait. With repetitions, the medians are used."""
import json
import re
import sys


def read_report(path):
    report = json.load(open(path))
    runs = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name") not in (None, "median"):
            continue
        name = re.sub(r"/(manual_time|min_time:[0-9.]+|iterations:\d+)", "", run["run_name"])
        runs[name] = run
    return report["context"], runs


def main():
    context, runs = read_report(sys.argv[1])
    modes = ["held", "fresh", "held/handlers", "fresh/handlers"]
    families = []
    for name in runs:
        if name.startswith("Overhead/"):
            family = name.split("/")[1]
            if family not in families:
                families.append(family)
    print("| Family | " + " | ".join(f"{m}: ratio (added ns)" for m in modes) + " |")
    print("|---|" + "---|" * len(modes))
    for family in families:
        cells = []
        for mode in modes:
            run = runs.get(f"Overhead/{family}/{mode}")
            cells.append(f"{run['ratio']:.2f} ({run['added_ns']:.0f})" if run and "ratio" in run
                         else "error")
        print(f"| `{family}` | " + " | ".join(cells) + " |")

    allocations = [r for n, r in runs.items() if n.startswith("Allocations/")]
    nonzero = [n for n, r in runs.items()
               if n.startswith("Allocations/") and r.get("allocs_per_call") != 0]
    overhead_allocations = [n for n, r in runs.items()
                            if n.startswith("Overhead/") and r.get("allocs_per_call") != 0]
    print()
    print(f"`allocs_per_call`: {len(allocations)} export cases, "
          f"{len(nonzero) + len(overhead_allocations)} not 0.")
    print()
    print("| Part | ns |")
    print("|---|---|")
    for name, run in runs.items():
        if name.startswith("Parts/"):
            print(f"| `{name[6:]}` | {run['real_time']:.1f} |")
    print()
    print("| Real clock | Figure |")
    print("|---|---|")
    for name, run in runs.items():
        if name.startswith("RealClock/"):
            if "wall_over_floor" in run:
                print(f"| `{name[10:]}` | `wall_over_floor` {run['wall_over_floor']:.4f} "
                      f"({run['wall_ms']:.1f} ms against {run['floor_ms']:.0f} ms) |")
            elif "rate_over_ideal" in run:
                print(f"| `{name[10:]}` | `rate_over_ideal` {run['rate_over_ideal']:.4f} |")
    print()
    print("| Answer wait | `cpu_per_wall` | queries per answer | exchange | added latency |")
    print("|---|---|---|---|---|")
    for name, run in runs.items():
        if name.startswith("AnswerWait/") and "cpu_per_wall" in run:
            interval = name.split(":")[-1]
            if interval == "0":
                print(f"| 0 (busy), 1 ms answer | {run['cpu_per_wall']:.3f} | "
                      f"{run['queries_per_answer']:.0f} | {run['exchange_us']:.0f} µs | - |")
            else:
                print(f"| {interval} µs, 1 ms answer | {run['cpu_per_wall']:.3f} "
                      f"(busy {run['cpu_per_wall_busy']:.3f}) | {run['queries_per_answer']:.1f} | "
                      f"{run['exchange_us']:.0f} µs (busy {run['exchange_busy_us']:.0f}) | "
                      f"{run['added_us']:+.0f} µs ({100 * run['added_latency']:+.1f} %) |")
    for name, run in runs.items():
        if name.startswith("Silent/") and "cpu_per_wall" in run:
            interval = name.split(":")[-1]
            label = "0 (busy)" if interval == "0" else f"{interval} µs"
            print(f"| {label}, silent unit | {run['cpu_per_wall']:.3f} | "
                  f"{run['queries']:.0f} in the window | {run['window_ms']:.0f} ms | - |")
    load = context.get("load_avg")
    if load:
        print()
        print(f"Load average when the run started: {', '.join(f'{x:.1f}' for x in load)}.")


main()
