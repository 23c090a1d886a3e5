"""Fixtures for `solvic mqtt` against a real broker.

Each test gets its own mosquitto on a free loopback port (listening on
127.0.0.1 only, nothing kept on disk), a subscriber that records every
message, and a way to start the tool against the virtual unit with a state
file of its own. Without mosquitto or paho the whole run is skipped (exit 77,
which CTest counts as skipped).

SOLVIC_MQTT_COMMAND runs another build of the tool instead, by a whole
command line: "wine build-windows/tools/solvic.exe" runs the suites against
the Windows build under wine (scripts/test-windows-mqtt). A Windows program
takes Windows paths (wine's drive Z: is /) and stops on Ctrl-C, which wine
delivers as SIGINT: it goes to the tool's process group, which holds
solvic-mqtt.exe as well as the solvic.exe that started it. It has no SIGUSR1
or SIGUSR2, nor /proc entries of its own, so the tests of those are skipped.
"""

import json
import os
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support" / "python"))
from solvic_test_helpers import (TIMEOUT, free_port, state_file_parameter,  # noqa: E402
                                 stop_process, tool_command, tool_path, wait_until)

SKIP_EXIT_CODE = 77

MQTT_COMMAND = shlex.split(os.environ.get("SOLVIC_MQTT_COMMAND", ""))
WINDOWS = bool(MQTT_COMMAND) and MQTT_COMMAND[-1].lower().endswith(".exe")
# For the tests of what a Windows program cannot be asked to do.
posix_only = pytest.mark.skipif(WINDOWS, reason="the Windows build has no such signals or /proc")


def native_path(path):
    """`path` as the tool under test names it."""
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


def tool_arguments(*arguments):
    """The command line of the tool under test with `arguments`."""
    if MQTT_COMMAND:
        return [*MQTT_COMMAND, *arguments]
    return tool_command(tool_path(), *arguments)


def run_tool(arguments, **options):
    """subprocess.run of the tool under test. Under wine, a start that wine's
    own launcher fails (now and then, with many programs starting at once) is
    tried again: it says nothing of the tool."""
    for _ in range(3):
        result = subprocess.run(tool_arguments(*arguments), capture_output=True, text=True,
                                timeout=TIMEOUT, **options)
        if not (WINDOWS and "ShellExecuteEx failed" in result.stdout + result.stderr):
            break
    return result


def stop_name(number):
    """How the tool's log names the request to stop that `number` stands for."""
    return "Ctrl-C" if WINDOWS else signal.Signals(number).name


def _find_program(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin")


MOSQUITTO = _find_program("mosquitto")
MOSQUITTO_PASSWD = _find_program("mosquitto_passwd")
OPENSSL = _find_program("openssl")

try:
    import paho.mqtt.client as paho
except ImportError:  # pragma: no cover - depends on the machine
    paho = None


def pytest_sessionstart(session):
    missing = [name for name, found in (("mosquitto", MOSQUITTO), ("mosquitto_passwd", MOSQUITTO_PASSWD),
                                        ("python3-paho-mqtt", paho)) if not found]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        pytest.exit("not installed: " + ", ".join(missing), returncode=SKIP_EXIT_CODE)
    if not MQTT_COMMAND:
        tool_path()


class Broker:
    """One mosquitto process; stop() and start() keep the port."""

    def __init__(self, directory, users=None, certificates=None):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.config = self.directory / "mosquitto.conf"
        self.log = self.directory / "mosquitto.log"
        lines = [
            f"listener {self.port} 127.0.0.1",
            "persistence false",
            f"log_dest file {self.log}",
            "log_type all",
            # mosquitto started as root would switch to its own user and lose
            # access to this directory.
            f"user {self._user()}",
        ]
        if users:
            password_file = self.directory / "passwords"
            for index, (user, password) in enumerate(users.items()):
                create = ["-c"] if index == 0 else []
                subprocess.run([MOSQUITTO_PASSWD, *create, "-b", str(password_file), user, password],
                               check=True, capture_output=True)
            password_file.chmod(0o600)
            lines += ["allow_anonymous false", f"password_file {password_file}"]
        else:
            lines += ["allow_anonymous true"]
        if certificates:
            lines += [f"cafile {certificates.ca}", f"certfile {certificates.server}",
                      f"keyfile {certificates.key}", "tls_version tlsv1.2"]
        self.tls = certificates is not None
        self.config.write_text("\n".join(lines) + "\n")
        self.process = None

    @staticmethod
    def _user():
        import pwd
        return pwd.getpwuid(os.getuid()).pw_name

    def start(self):
        self.process = subprocess.Popen([MOSQUITTO, "-c", str(self.config)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def accepting():
            if self.process.poll() is not None:
                raise AssertionError("mosquitto exited: " + self.log.read_text(errors="replace")[-2000:])
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                return False

        wait_until(accepting, what="mosquitto to listen")
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=TIMEOUT)
        self.process = None

    @property
    def url(self):
        return f"{'mqtts' if self.tls else 'mqtt'}://127.0.0.1:{self.port}"


class Certificates:
    """A certificate authority of the test's own and a broker certificate it
    signed for 127.0.0.1 and localhost."""

    def __init__(self, directory):
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        self.ca, self.ca_key = directory / "ca.pem", directory / "ca.key"
        self.server, self.key = directory / "server.pem", directory / "server.key"
        request, extensions = directory / "server.csr", directory / "server.ext"
        extensions.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for command in (
            ["req", "-x509", *key, "-keyout", self.ca_key, "-out", self.ca, "-days", "2",
             "-subj", "/CN=solvic test authority"],
            ["req", *key, "-keyout", self.key, "-out", request, "-subj", "/CN=127.0.0.1"],
            ["x509", "-req", "-in", request, "-CA", self.ca, "-CAkey", self.ca_key,
             "-CAcreateserial", "-out", self.server, "-days", "2", "-extfile", extensions],
        ):
            subprocess.run([OPENSSL, *map(str, command)], check=True, capture_output=True)


class Recorder:
    """A subscriber to every topic that keeps every message in order."""

    def __init__(self, broker, username=None, password=None, ca=None):
        self.messages = []
        self.lock = threading.Lock()
        self.client = paho.Client(client_id=f"test-{os.getpid()}-{id(self)}")
        if ca:
            self.client.tls_set(ca_certs=str(ca), tls_version=ssl.PROTOCOL_TLS_CLIENT)
        if username:
            self.client.username_pw_set(username, password)
        self.client.on_message = self._on_message
        self.client.on_connect = lambda client, userdata, flags, rc: client.subscribe("#", qos=1)
        self.client.connect("127.0.0.1", broker.port)
        self.client.loop_start()

    def _on_message(self, client, userdata, message):
        with self.lock:
            self.messages.append((message.topic, message.payload.decode("utf-8", "replace"),
                                  bool(message.retain)))

    def close(self):
        # Disconnecting first wakes the network thread, which then ends at
        # once; stopped first, it would sit out its select timeout.
        self.client.disconnect()
        self.client.loop_stop()

    def snapshot(self):
        with self.lock:
            return list(self.messages)

    def count(self):
        with self.lock:
            return len(self.messages)

    def on(self, topic, start=0):
        return [payload for t, payload, _ in self.snapshot()[start:] if t == topic]

    def latest(self, topic):
        found = self.on(topic)
        return found[-1] if found else None

    def wait_for(self, topic, payload=None, start=0, timeout=TIMEOUT):
        """The first payload on `topic` after message number `start` (equal to
        `payload` when given)."""
        def seen():
            for value in self.on(topic, start):
                if payload is None or value == payload:
                    return (value,)
            return None
        return wait_until(seen, timeout, what=f"{payload!r} on {topic}")[0]

    def configs(self):
        """The latest discovery config per topic, parsed."""
        found = {}
        for topic, payload, _ in self.snapshot():
            if topic.startswith("homeassistant/") and topic.endswith("/config"):
                found[topic] = json.loads(payload)
        return found

    def publish(self, topic, payload, retain=False):
        info = self.client.publish(topic, payload, qos=1, retain=retain)
        info.wait_for_publish()


class Tool:
    """`solvic --virtual mqtt` against one broker, with its own state file."""

    def __init__(self, directory, broker, extra=(), env=None, poll="0.2"):
        self.directory = Path(directory)
        self.state = self.directory / "unit.state"
        self.log_path = self.directory / f"solvic-mqtt-{time.monotonic_ns()}.log"
        environment = dict(os.environ)
        environment.pop("SOLVIC_MQTT_PASSWORD", None)
        environment["SOLVIC_VIRTUAL_STATE"] = native_path(self.state)
        # The service's virtual controls reach the drop-in of its own
        # process: no owner in between, unless a test asks for one
        # (SOLVIC_OWNER_PROGRAM None: the library's own owner program).
        environment["SOLVIC_OWNER_PROGRAM"] = ""
        environment.update(env or {})
        environment = {k: v for k, v in environment.items() if v is not None}
        self.args = tool_arguments("--virtual", "mqtt", "--broker", broker.url, "--poll-interval", poll,
                                   *extra)
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=self.log_file,
                                        stderr=subprocess.STDOUT, env=environment,
                                        start_new_session=WINDOWS)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def frames_sent(self):
        """With --trace: how many request frames the library has written."""
        return self.log().count("> sent")

    def signal(self, number):
        if WINDOWS:
            # SIGINT is Ctrl-C to every program of the group; SIGKILL ends them all.
            os.killpg(self.process.pid, number)
        else:
            self.process.send_signal(number)

    def stop(self, number=None):
        """SIGTERM (or `number`; on Windows always Ctrl-C); returns the exit status."""
        number = number or signal.SIGTERM
        if WINDOWS:
            stopped = self._stop_windows_program()
        else:
            stopped = stop_process(self.process, number)
        if not stopped:
            raise AssertionError(f"solvic mqtt did not stop on {stop_name(number)}:\n" + self.log())
        self.log_file.close()
        return self.process.returncode

    def _stop_windows_program(self):
        """Ctrl-C to the whole group; killed when it does not end in time."""
        if self.process.poll() is not None:
            return True
        try:
            os.killpg(self.process.pid, signal.SIGINT)
            self.process.wait(timeout=TIMEOUT)
            return True
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return False

    def parameter(self, parameter_id):
        """A setting of the virtual unit as its state file keeps it (-1: not kept)."""
        found = state_file_parameter(self.state, parameter_id)
        return -1 if found is None else found


# Where the tool publishes with the default options.
BASE = "solvic/2025"
AVAILABILITY = BASE + "/availability"
ERROR = BASE + "/error"
CEC_ID = 0x38


def command(name):
    return f"{BASE}/{name}/set"


def state(name):
    return f"{BASE}/{name}/state"


def settled(read, what):
    """What `read` returns once it has stopped growing (retained messages come
    in the broker's order, so no single one marks the end)."""
    seen = []

    def steady():
        seen.append(read())
        recent = seen[-4:]
        return recent[-1] if len(recent) == 4 and recent[-1] and all(
            len(r) == len(recent[-1]) for r in recent) else None
    return wait_until(lambda: time.sleep(0.05) or steady(), what=what)


def wait_online(recorder, start=0):
    recorder.wait_for(AVAILABILITY, "online", start)


@pytest.fixture
def broker(tmp_path):
    server = Broker(tmp_path / "broker").start()
    yield server
    server.stop()


@pytest.fixture
def recorder(broker):
    client = Recorder(broker)
    yield client
    client.close()


@pytest.fixture
def start_tool(tmp_path, request):
    tools = []

    def start(broker, extra=(), env=None, poll="0.2", directory=None):
        """`directory`: for a state file of its own (else the test's own)."""
        if directory is not None:
            (tmp_path / directory).mkdir(exist_ok=True)
        tool = Tool(tmp_path / (directory or ""), broker, extra, env, poll)
        tools.append(tool)
        return tool

    yield start
    for tool in tools:
        tool.stop()
        report = getattr(request.node, "rep_call", None)
        if report is not None and report.failed:
            print(f"--- {' '.join(tool.args)}\n{tool.log()}")


@pytest.hookimpl(hookwrapper=True, tryfirst=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
