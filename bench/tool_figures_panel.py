"""The panel's figures: kept-alive requests per second to `solvic --virtual serve`
from 1 and from 8 clients, over the C program's held-open calls per second."""

import http.client
import re
import subprocess
import threading
import time

from tool_figures_setup import STARTUP_TIMEOUT, Skipped, stop

ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)")


def start_panel(setup):
    state = setup.scratch / "panel.state"
    process = subprocess.Popen(
        [str(setup.tool), "--virtual", "--state", str(state), "serve", "--port", "0"],
        env=setup.environment(1), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    found = {}

    def read_address():
        for line in process.stdout:
            match = ADDRESS.search(line)
            if match:
                found["port"], found["token"] = int(match.group(1)), match.group(2)
                return

    reader = threading.Thread(target=read_address, daemon=True)
    reader.start()
    reader.join(STARTUP_TIMEOUT)
    if "port" not in found:
        stop(process)
        error = process.stderr.read().strip()
        if "not built" in error or "built without" in error or "cannot find" in error:
            raise Skipped(error.splitlines()[-1] if error else "serve is not there")
        raise RuntimeError(f"the panel printed no address: {error}")
    return process, found["port"], found["token"]


def kept_alive_requests(port, token, clients, seconds):
    counts = [0] * clients
    failures = []
    begin = threading.Barrier(clients + 1)
    until = [0.0]

    def client(index):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        headers = {"Authorization": "Bearer " + token}
        begin.wait()
        while time.monotonic() < until[0]:
            connection.request("GET", "/api/version", headers=headers)
            answer = connection.getresponse()
            answer.read()
            if answer.status != 200:
                failures.append(answer.status)
                return
            counts[index] += 1
        connection.close()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for thread in threads:
        thread.start()
    until[0] = time.monotonic() + seconds
    started = time.monotonic()
    begin.wait()
    for thread in threads:
        thread.join()
    took = time.monotonic() - started
    if failures:
        raise RuntimeError(f"the panel answered {failures[0]}")
    return sum(counts) / took


def panel_figures(setup):
    seconds = setup.seconds(3.0)
    process, port, token = start_panel(setup)
    figures = {}
    try:
        kept_alive_requests(port, token, 1, 0.2)  # the first requests open the unit
        for clients in (1, 8):
            panel = kept_alive_requests(port, token, clients, seconds)
            library = setup.reference_value("held-rate", str(clients), str(seconds), latency_ms=1)
            figures[f"panel_requests_per_s_{clients}"] = round(panel, 1)
            figures[f"library_calls_per_s_{clients}"] = round(library, 1)
            figures[f"panel_over_library_{clients}"] = round(panel / library, 3)
    finally:
        stop(process)
    return figures
