"""Every kind of program on ONE virtual unit at once (one state file): the
panel, the MQTT service against a real broker, a loop of the tool, a Python
program and a C program that holds its connection. No call of any of them
fails; each change the tool makes shows in the panel's API and on the MQTT
state topic within 1 s; the state file holds the last values at the end.

SOLVIC_SHARING_SECONDS sets how long the programs run together (default 20;
scripts/ci-full runs 600). Without mosquitto or paho the test is skipped
(exit 77, conftest.py).
"""
import json
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support" / "python"))
from solvic_test_helpers import (AT_ONCE, TIMEOUT, free_port, state_file_parameter,  # noqa: E402
                                 stop_process, wait_until)

TOOL = os.environ["SOLVIC_TOOL"]
DROPIN = os.environ["SOLVIC_TEST_DROPIN"]
LIBRARY = os.environ["SOLVIC_TEST_LIBRARY"]
HOLDER = os.environ["SOLVIC_TEST_HOLDER"]
SECONDS = float(os.environ.get("SOLVIC_SHARING_SECONDS", "20"))
# A sanitized build: the Python program loads the library after the
# sanitizer's runtime (address), or is left out (thread).
SANITIZE = os.environ.get("SOLVIC_TEST_SANITIZE", "")
PYTHON_PRELOAD = os.environ.get("SOLVIC_TEST_PYTHON_PRELOAD", "")
WITH_PYTHON = "thread" not in SANITIZE and ("address" not in SANITIZE or bool(PYTHON_PRELOAD))
# The bound the issue sets, widened only for builds that slow everything down.
SEEN_WITHIN = max(1.0, AT_ONCE)

CEC, LOGO_LED, OLED_FADE = 0x38, 0x32, 0x36
BASE = "solvic/2025"  # the MQTT service's topics with the default options

MOSQUITTO = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin")
import paho.mqtt.client as paho  # noqa: E402  (conftest.py skips the run without it)


class Broker:
    """A mosquitto of the test's own on a free loopback port."""

    def __init__(self, directory):
        import pwd
        self.port = free_port()
        config = directory / "mosquitto.conf"
        config.write_text(f"listener {self.port} 127.0.0.1\npersistence false\nallow_anonymous true\n"
                          f"user {pwd.getpwuid(os.getuid()).pw_name}\n")
        self.process = subprocess.Popen([MOSQUITTO, "-c", str(config)], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(self._accepting, what="mosquitto accepting")

    def _accepting(self):
        import socket
        assert self.process.poll() is None, "mosquitto exited"
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
            return True
        except OSError:
            return False


class Recorder:
    """Every message on the service's topics, with the time it arrived."""

    def __init__(self, port):
        self.messages = []
        self.lock = threading.Lock()
        self.client = paho.Client(client_id=f"sharing-recorder-{os.getpid()}")
        self.client.on_message = self._keep
        self.client.connect("127.0.0.1", port)
        self.client.subscribe(BASE + "/#")
        self.client.loop_start()

    def _keep(self, client, userdata, message):
        with self.lock:
            self.messages.append((time.monotonic(), message.topic, message.payload.decode("utf-8", "replace")))

    def since(self, moment, topic):
        with self.lock:
            return [payload for at, t, payload in self.messages if t == topic and at >= moment]

    def stop(self):
        self.client.loop_stop()
        self.client.disconnect()


class PanelEvents:
    """The panel's server-sent events, read on a thread: (time, name, data)."""

    def __init__(self, port, token):
        import http.client
        self.events = []
        self.lock = threading.Lock()
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=None)
        self.connection.request("GET", "/api/events", headers={"Authorization": "Bearer " + token})
        self.response = self.connection.getresponse()
        assert self.response.status == 200
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        name, data = None, ""
        try:
            for raw in self.response:
                line = raw.decode().rstrip("\n")
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: "):
                    data += line[6:]
                elif not line and name:
                    with self.lock:
                        self.events.append((time.monotonic(), name, json.loads(data)))
                    name, data = None, ""
        except (OSError, ValueError):
            pass  # the panel stopped

    def since(self, moment, name):
        with self.lock:
            return [data for at, n, data in self.events if n == name and at >= moment]


def started(command, directory, name, env):
    log = open(directory / (name + ".log"), "w")
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                            env=env, text=True), log


def tool(state, *arguments, env):
    return subprocess.run([TOOL, "--virtual", "--state", str(state), *arguments], capture_output=True,
                          text=True, env=env, timeout=TIMEOUT)


def panel_values(port, token):
    """name -> unit_value of the panel's GET /api/settings."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT)
    connection.request("GET", "/api/settings", headers={"Authorization": "Bearer " + token})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    assert response.status == 200, body
    return {s["name"]: s.get("unit_value") for s in json.loads(body)["settings"]}


def test_the_panel_mqtt_the_tool_python_and_c_share_one_unit(tmp_path):
    state = tmp_path / "unit.state"
    env = {k: v for k, v in os.environ.items() if not k.startswith("SOLVIC_VIRTUAL")}
    env.update({"SOLVIC_VIRTUAL_STATE": str(state), "SOLVIC_VIRTUAL_LIBRARY": DROPIN,
                "SOLVIC_LIBRARY": LIBRARY, "PYTHONPATH": str(HERE.parent.parent / "python"),
                "PYTHONDONTWRITEBYTECODE": "1"})
    broker = Broker(tmp_path)
    recorder = Recorder(broker.port)
    programs = []  # the services, stopped at the end
    loops = []  # the Python and the C program, which end by themselves
    try:
        panel, panel_log = started([TOOL, "--virtual", "--state", str(state), "serve", "--port", "0",
                                    "--poll-interval", "0.2"], tmp_path, "panel", env)
        programs.append((panel, panel_log))
        address = panel.stdout.readline().strip()
        assert address.startswith("http://127.0.0.1:"), (tmp_path / "panel.log").read_text()
        port = int(address.split(":")[2].split("/")[0])
        token = address.split("token=")[1]
        events = PanelEvents(port, token)
        mqtt, mqtt_log = started([TOOL, "--virtual", "--state", str(state), "mqtt", "--broker",
                                  f"mqtt://127.0.0.1:{broker.port}", "--poll-interval", "1"],
                                 tmp_path, "mqtt", env)
        programs.append((mqtt, mqtt_log))
        wait_until(lambda: "online" in recorder.since(0, BASE + "/availability"), what="MQTT online")
        holder, holder_log = started([HOLDER, DROPIN, str(SECONDS)], tmp_path, "holder", env)
        loops.append(("holder", holder, holder_log))
        if WITH_PYTHON:
            python_env = dict(env)
            if PYTHON_PRELOAD:
                # The interpreter's own allocations are not the library's leaks.
                python_env.update({"LD_PRELOAD": PYTHON_PRELOAD, "ASAN_OPTIONS": "detect_leaks=0"})
            python, python_log = started([sys.executable, str(HERE / "status_reader.py"), str(SECONDS)],
                                         tmp_path, "python", python_env)
            loops.append(("python", python, python_log))

        # The tool's loop: each change must reach the panel and MQTT in time.
        end = time.monotonic() + SECONDS
        last = {}
        slowest = 0.0
        changes = 0
        doctor = None
        while time.monotonic() < end:
            name, obj = (("cec", "cec"), ("logo-led", "logo_led"))[changes % 2]
            value = 0 if last.get(name, 1) == 1 else 1
            begun = time.monotonic()
            result = tool(state, "set", name, "on" if value else "off", env=env)
            done = time.monotonic()
            assert result.returncode == 0, (name, value, result.stdout, result.stderr)
            payload = "ON" if value else "OFF"
            wait_until(lambda: panel_values(port, token)[name] == value, timeout=TIMEOUT,
                       what=f"the panel's {name} = {value}")
            # (It may come before the tool has ended: a sanitized build's
            # exit takes a while.)
            wait_until(lambda: payload in recorder.since(begun, f"{BASE}/{obj}/state"), timeout=TIMEOUT,
                       what=f"MQTT's {obj} = {payload}")
            slowest = max(slowest, time.monotonic() - done)
            # The pages heard of it as of a change of their own, and from whom
            # (the event stream is read on a thread of its own, which a busy
            # machine may let fall a little behind the API).
            wait_until(lambda: [e for e in events.since(begun, "setting")
                                if e["setting"] == name and e["value"] == value and e["by_pid"] > 0],
                       timeout=TIMEOUT, what=f"the panel's {name} event")
            last[name] = value
            changes += 1
            if changes == 6:
                doctor = tool(state, "--json", "doctor", env=env)
            if changes == 8:
                # A CEC message another program sends makes the page read again.
                before = time.monotonic()
                sent = tool(state, "cec", "send", "40", "04", env=env)
                assert sent.returncode == 0, sent.stderr
                seen = wait_until(lambda: [e for e in events.since(before, "unit_changed")
                                           if e["what"] == "cec"], timeout=TIMEOUT, what="unit_changed cec")
                assert seen[0]["by_pid"] > 0
        assert changes >= 4
        assert slowest <= SEEN_WITHIN, f"a change took {slowest:.2f} s to show everywhere"

        # doctor, asked while they all run, names the owner and its clients.
        assert doctor is not None and doctor.returncode == 0, doctor and doctor.stdout
        sharing = [c for c in json.loads(doctor.stdout)["checks"] if c["check"] == "sharing"][0]
        owner = sharing["owner"]
        assert owner is not None, sharing
        # The panel, MQTT and the C program hold their connections; doctor asks.
        assert owner["program"] == "solvic-owner" and owner["other_programs"] >= 3, owner
        assert owner["clients"] == owner["other_programs"] + 1, owner
        assert os.path.exists(f"/proc/{owner['pid']}"), owner

        # The Python and the C program end by themselves, without a failed call.
        said = {"python": "(left out in this build)"}
        for name, process, log in loops:
            said[name], _ = process.communicate(timeout=SECONDS + TIMEOUT)
            log.close()
            assert process.returncode == 0, (name, said[name], (tmp_path / (name + ".log")).read_text())
            assert " failed 0" in said[name], (name, said[name])
        fade = int(said["holder"].split("fade ")[1])
        print(f"{changes} changes by the tool, the slowest seen everywhere after {slowest:.2f} s; "
              f"python: {said['python'].strip()}; C: {said['holder'].strip()}; the panel read everything "
              f"again {len([e for e in events.since(0, 'unit_changed') if e['what'] == 'everything'])} times")

        # Neither service lost the unit or failed a command, and both end cleanly.
        assert recorder.since(0, BASE + "/error") == []
        assert "offline" not in recorder.since(0, BASE + "/availability")
        assert [e for e in events.since(0, "connection") if not e["connected"]] == []
        for process, log in programs:
            assert stop_process(process) and process.returncode == 0, log.name
        programs.clear()

        # The state file holds the last value of each program's setting.
        assert state_file_parameter(state, CEC) == last["cec"]
        assert state_file_parameter(state, LOGO_LED) == last["logo-led"]
        assert state_file_parameter(state, OLED_FADE) == fade
    finally:
        for process, log in programs + [(process, log) for _, process, log in loops]:
            stop_process(process)
            log.close()
        recorder.stop()
        stop_process(broker.process)
