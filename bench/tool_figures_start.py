"""The start-up figures: the median wall time of a whole `solvic --virtual version`
and of `solvic --help`, over a C program making the same calls."""

import statistics

from tool_figures_setup import wall_time


def start_figures(setup):
    runs = 5 if setup.quick else 40
    env = setup.environment(1)
    commands = {
        "version": [str(setup.tool), "--virtual", "version"],
        "help": [str(setup.tool), "--help"],
        "c": [str(setup.reference), "version"],
    }
    times = {name: [] for name in commands}
    for name, command in commands.items():
        wall_time(command, env)  # the page cache warmed up
    for _ in range(runs):
        for name, command in commands.items():  # side by side, in turns
            times[name].append(wall_time(command, env))
    median = {name: statistics.median(values) * 1e3 for name, values in times.items()}
    return {"start_version_ms": round(median["version"], 2),
            "start_help_ms": round(median["help"], 2), "start_c_ms": round(median["c"], 2),
            "start_over_c": round(median["version"] / median["c"], 2),
            "help_over_c": round(median["help"] / median["c"], 2)}
