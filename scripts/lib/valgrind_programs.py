"""Runs a build's test programs under valgrind, each GoogleTest program once.

Called by scripts/valgrind with the build directory, CTest's test list as
JSON (ctest --show-only=json-v1), the valgrind command, a regular expression
of test names to leave out and the number of programs to run at once.

The tests CTest lists are grouped by program, environment and working
directory; each group runs as one process with a --gtest_filter naming its
tests. A test that is not a GoogleTest case runs alone, as CTest runs it.
Tests whose program lies outside the build (an interpreter) are left out.
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

GROUP_TIMEOUT_SECONDS = 1800


def property_of(test, name, default=None):
    for entry in test.get("properties", []):
        if entry["name"] == name:
            return entry["value"]
    return default


def groups_of(tests, build_dir, exclude):
    groups = {}
    left_out = []
    for test in tests:
        command = test.get("command") or []
        if not command or (exclude and re.search(exclude, test["name"])):
            left_out.append(test["name"])
            continue
        program = os.path.realpath(command[0])
        if not program.startswith(build_dir + os.sep):
            left_out.append(test["name"])
            continue
        environment = tuple(property_of(test, "ENVIRONMENT", []))
        directory = property_of(test, "WORKING_DIRECTORY", build_dir)
        filters = [arg for arg in command[1:] if arg.startswith("--gtest_filter=")]
        if filters and len(command) == 3 and command[2] == "--gtest_also_run_disabled_tests":
            key = (program, environment, directory)
            group = groups.setdefault(key, {"names": [], "arguments": None})
            group["names"].append(filters[0].split("=", 1)[1])
        else:
            key = (program, environment, directory, test["name"])
            groups[key] = {"names": [test["name"]], "arguments": command[1:]}
    return groups, left_out


def run_group(key, group, valgrind, log_dir):
    program, environment, directory = key[:3]
    if group["arguments"] is None:
        arguments = ["--gtest_filter=" + ":".join(group["names"])]
        label = f"{os.path.basename(program)} ({len(group['names'])} tests)"
    else:
        arguments = group["arguments"]
        label = group["names"][0]
    env = dict(os.environ)
    for entry in environment:
        name, _, value = entry.partition("=")
        env[name] = value
    log_name = re.sub(r"[^A-Za-z0-9_.-]", "_", label)[:120] + ".log"
    log_path = os.path.join(log_dir, log_name)
    started = time.monotonic()
    with open(log_path, "wb") as log:
        try:
            status = subprocess.run(shlex.split(valgrind) + [program] + arguments, cwd=directory,
                                    env=env, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL,
                                    timeout=GROUP_TIMEOUT_SECONDS).returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
    return label, status, time.monotonic() - started, log_path


def main():
    build_dir, tests_json, valgrind, exclude, jobs = sys.argv[1:6]
    build_dir = os.path.realpath(build_dir)
    with open(tests_json, encoding="utf-8") as listing:
        tests = json.load(listing)["tests"]
    groups, left_out = groups_of(tests, build_dir, exclude)
    log_dir = os.path.join(build_dir, "valgrind-logs")
    os.makedirs(log_dir, exist_ok=True)
    covered = sum(len(group["names"]) for group in groups.values())
    print(f"valgrind: {covered} tests in {len(groups)} processes; "
          f"{len(left_out)} left out (they run a system program, or were excluded)")
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
        runs = [pool.submit(run_group, key, group, valgrind, log_dir)
                for key, group in groups.items()]
        for run in concurrent.futures.as_completed(runs):
            label, status, seconds, log_path = run.result()
            print(f"  {'passed' if status == 0 else 'FAILED'}  {label}  {seconds:.1f} s", flush=True)
            if status != 0:
                failures.append((label, status, log_path))
    for label, status, log_path in failures:
        print(f"\n--- {label}: exit {status}; the end of {log_path}:")
        with open(log_path, encoding="utf-8", errors="replace") as log:
            print("".join(log.readlines()[-60:]))
    print(f"valgrind: {len(groups) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
