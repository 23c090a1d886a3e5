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


ORDERING_PROPERTIES = ("DEPENDS", "FIXTURES_SETUP", "FIXTURES_REQUIRED", "FIXTURES_CLEANUP")


def groups_of(tests, build_dir, exclude):
    """The groups to run, each a list of runs, and the names left out.

    Tests that CTest orders (fixtures, DEPENDS) form one group whose runs go
    one after the other in CTest's order, setups first and cleanups last."""
    groups = {}
    ordered = []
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
        skip_code = property_of(test, "SKIP_RETURN_CODE")
        filters = [arg for arg in command[1:] if arg.startswith("--gtest_filter=")]
        if any(property_of(test, name) for name in ORDERING_PROPERTIES):
            rank = 0 if property_of(test, "FIXTURES_SETUP") else \
                2 if property_of(test, "FIXTURES_CLEANUP") else 1
            ordered.append((rank, len(ordered), {
                "program": program, "environment": environment, "directory": directory,
                "names": [test["name"]], "arguments": command[1:], "skip_code": skip_code}))
        elif filters and len(command) == 3 and command[2] == "--gtest_also_run_disabled_tests":
            key = (program, environment, directory)
            group = groups.setdefault(key, {
                "program": program, "environment": environment, "directory": directory,
                "names": [], "arguments": None, "skip_code": None})
            group["names"].append(filters[0].split("=", 1)[1])
        else:
            groups[(program, environment, directory, test["name"])] = {
                "program": program, "environment": environment, "directory": directory,
                "names": [test["name"]], "arguments": command[1:], "skip_code": skip_code}
    runs = [[group] for group in groups.values()]
    if ordered:
        runs.append([run for _, _, run in sorted(ordered, key=lambda entry: entry[:2])])
    return runs, left_out


def run_one(run, valgrind, log_dir):
    if run["arguments"] is None:
        arguments = ["--gtest_filter=" + ":".join(run["names"])]
        label = f"{os.path.basename(run['program'])} ({len(run['names'])} tests)"
    else:
        arguments = run["arguments"]
        label = run["names"][0]
    env = dict(os.environ)
    for entry in run["environment"]:
        name, _, value = entry.partition("=")
        env[name] = value
    log_name = re.sub(r"[^A-Za-z0-9_.-]", "_", label)[:120] + ".log"
    log_path = os.path.join(log_dir, log_name)
    with open(log_path, "wb") as log:
        try:
            status = subprocess.run(shlex.split(valgrind) + [run["program"]] + arguments,
                                    cwd=run["directory"], env=env, stdout=log,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=GROUP_TIMEOUT_SECONDS).returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
    if run["skip_code"] is not None and str(status) == str(run["skip_code"]):
        status = 0
    return label, status, log_path


def run_group(group, valgrind, log_dir):
    """Runs a group's runs in turn, stopping at the first that fails."""
    started = time.monotonic()
    for run in group:
        label, status, log_path = run_one(run, valgrind, log_dir)
        if status != 0:
            break
    if len(group) > 1:
        label = f"{', '.join(run['names'][0] for run in group)} (in turn)"
    return label, status, time.monotonic() - started, log_path


def main():
    build_dir, tests_json, valgrind, exclude, jobs = sys.argv[1:6]
    build_dir = os.path.realpath(build_dir)
    with open(tests_json, encoding="utf-8") as listing:
        tests = json.load(listing)["tests"]
    groups, left_out = groups_of(tests, build_dir, exclude)
    log_dir = os.path.join(build_dir, "valgrind-logs")
    os.makedirs(log_dir, exist_ok=True)
    covered = sum(len(run["names"]) for group in groups for run in group)
    processes = sum(len(group) for group in groups)
    print(f"valgrind: {covered} tests in {processes} processes; "
          f"{len(left_out)} left out (they run a system program, or were excluded)")
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
        runs = [pool.submit(run_group, group, valgrind, log_dir) for group in groups]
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
