"""Fixtures for `solvic serve` against the virtual unit.

`panel` starts `solvic --virtual --state FILE serve --port 0` with a state
file of its own, reads the address from the first line of standard output and
stops the server with SIGTERM afterwards (which must end it cleanly). The
state file is the virtual unit's own record of its settings, so a test can see
a change arrive at the unit without asking the server.

SOLVIC_SERVE_COMMAND runs another build of the tool instead, by a whole
command line: "wine build-windows/tools/solvic.exe" serves the same suites from
the Windows build under wine, reached from here over 127.0.0.1. A Windows
program takes Windows paths (wine's drive Z: is /), and stops on Ctrl-C,
which wine delivers as SIGINT: it goes to the server's process group, which
holds solvic-serve.exe as well as the solvic.exe that started it.
"""

import http.client
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import threading
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support" / "python"))
from solvic_test_helpers import (AT_ONCE, TIMEOUT, state_file_parameter, stop_process,  # noqa: E402
                                 tool_command, tool_path, wait_until)

ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")

SERVE_COMMAND = shlex.split(os.environ.get("SOLVIC_SERVE_COMMAND", ""))
WINDOWS = bool(SERVE_COMMAND) and SERVE_COMMAND[-1].lower().endswith(".exe")


def native_path(path):
    """`path` as the server under test names it."""
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


class Panel:
    """One running `solvic serve`, and an HTTP client for it."""

    def __init__(self, tool, directory, arguments=("--virtual",), environment=None, preexec_fn=None):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.state_file = self.directory / "unit.state"
        self.stderr_path = self.directory / "serve.stderr"
        env = dict(os.environ)
        # The panel's virtual controls (plug, the unit's values) reach the
        # drop-in of its own process: no owner in between, unless a test
        # asks for one.
        # (SOLVIC_OWNER_PROGRAM None: the library's own owner program).
        env["SOLVIC_OWNER_PROGRAM"] = ""
        env.update(environment or {})
        env = {k: v for k, v in env.items() if v is not None}
        command = SERVE_COMMAND + list(arguments) if SERVE_COMMAND else tool_command(tool, *arguments)
        if "--virtual" in arguments:
            command += ["--state", native_path(self.state_file)]
        command += ["serve", "--port", "0", "--poll-interval", "0.2"]
        self.stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.stderr, env=env, text=True,
                                        start_new_session=WINDOWS, preexec_fn=preexec_fn)
        self.first_line = self.process.stdout.readline().rstrip("\n")
        match = ADDRESS.match(self.first_line)
        if not match:
            self.stop()
            raise AssertionError("first line is not the address: %r; stderr: %s"
                                 % (self.first_line, self.stderr_path.read_text()))
        self.port = int(match.group(1))
        self.token = match.group(2)
        self.origin = "http://127.0.0.1:%d" % self.port
        self.url = self.first_line

    # ---- HTTP ---------------------------------------------------------------
    def request(self, method, path, body=None, token=True, headers=None, raw=None):
        """(status, headers, parsed JSON or text); `raw` is sent as the body unchanged."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        sent = {}
        if token:
            sent["Authorization"] = "Bearer " + (self.token if token is True else token)
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        text = response.read().decode()
        connection.close()
        try:
            parsed = json.loads(text)
        except ValueError:
            parsed = text
        return response.status, dict(response.getheaders()), parsed

    def get(self, path, **options):
        return self.request("GET", path, **options)

    def post(self, path, body, **options):
        return self.request("POST", path, body=body, **options)

    # ---- The virtual unit's own record ------------------------------------
    def unit_parameter(self, parameter_id):
        """The setting's value as the virtual unit wrote it to its state file, or None."""
        return state_file_parameter(self.state_file, parameter_id)

    def stop(self):
        if WINDOWS:
            self._stop_windows_program()
        else:
            stop_process(self.process)
        self.stderr.close()
        return self.process.returncode

    def _stop_windows_program(self):
        """Ctrl-C, as wine delivers it, to the whole group; killed when it
        does not end in time (and then the return code says so)."""
        if self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGINT)
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class EventReader:
    """Reads the panel's server-sent events on a thread, keeping every event."""

    def __init__(self, panel):
        self.events = []
        self.connection = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=TIMEOUT)
        self.connection.request("GET", "/api/events", headers={"Authorization": "Bearer " + panel.token})
        self.response = self.connection.getresponse()
        self.status = self.response.status
        self.headers = dict(self.response.getheaders())
        self.thread = threading.Thread(target=self._read, daemon=True)
        if self.status == 200:
            self.thread.start()

    def _read(self):
        name, data = None, ""
        try:
            for raw in self.response:
                line = raw.decode().rstrip("\n")
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: "):
                    data += line[6:]
                elif line == "" and name:
                    self.events.append((name, json.loads(data)))
                    name, data = None, ""
        except (OSError, ValueError, AttributeError, http.client.HTTPException):
            # The stream was closed under the reader.
            pass

    def wait_for(self, predicate, what):
        return wait_until(lambda: next((d for n, d in list(self.events) if predicate(n, d)), None),
                          what=what)

    def close(self):
        self.connection.close()


@pytest.fixture(scope="session")
def tool():
    return None if SERVE_COMMAND else tool_path()


@pytest.fixture
def panel(tool, tmp_path):
    running = Panel(tool, tmp_path)
    yield running
    status = running.stop()
    assert status == 0, ("serve did not end cleanly on SIGTERM (Ctrl-C on Windows); its stderr:\n"
                         + running.stderr_path.read_text(errors="replace")[-6000:])
