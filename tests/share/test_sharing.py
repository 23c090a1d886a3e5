"""Programs sharing one virtual unit through its owner, as real processes:
the tool, a C program that holds its connection, and raw clients of the
owner's socket that misbehave."""
import glob
import os
import signal
import socket
import struct
import subprocess
import sys
import time

import pytest

TOOL = os.environ["SOLVIC_TOOL"]
CLIENT = os.environ["SOLVIC_SHARE_CLIENT"]
DROPIN = os.environ["SOLVIC_TEST_DROPIN"]
CEC = 0x38

HELLO, BEGIN, END, OPERATION = 0x01, 0x02, 0x03, 0x06
WELCOME, RESULT, ERROR = 0x81, 0x82, 0x86


def message(kind, payload=b""):
    return struct.pack("<IB", len(payload) + 1, kind) + payload


def hello(pid=4242, name=b"raw"):
    return message(HELLO, struct.pack("<IIB", 1, pid, len(name)) + name)


def operation(number, a=0, b=0, c=0):
    return message(OPERATION, struct.pack("<BIII", number, a, b, c))


def receive(sock):
    """One message from the owner: (type, payload), or None once closed."""
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data
    head = exact(4)
    if head is None:
        return None
    body = exact(struct.unpack("<I", head)[0])
    return None if body is None else (body[0], body[1:])


def parameter(state, parameter_id):
    for line in state.read_text().splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "parameter" and int(fields[1], 16) == parameter_id:
            return int(fields[2], 16)
    return None


class Rig:
    """One state file, a runtime directory of its own, and its programs."""

    def __init__(self, tmp_path):
        self.state = tmp_path / "unit.state"
        runtime = tmp_path / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("SOLVIC_VIRTUAL") and k != "SOLVIC_OWNER_PROGRAM"}
        self.env.update(XDG_RUNTIME_DIR=str(runtime), SOLVIC_OWNER_IDLE_MS="1500",
                        SOLVIC_VIRTUAL_STATE=str(self.state))
        self.runtime = runtime
        self.clients = []

    def tool(self, *args, timeout=20):
        return subprocess.run([TOOL, "--virtual", "--state", str(self.state), *args],
                              capture_output=True, text=True, env=self.env, timeout=timeout)

    def holding_client(self):
        client = subprocess.Popen([CLIENT, DROPIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, env=self.env)
        self.clients.append(client)
        return client

    def socket_path(self):
        paths = glob.glob(str(self.runtime / "solvic" / "unit-*.sock"))
        assert len(paths) == 1, paths
        return paths[0]

    def connect(self):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(5)
        sock.connect(self.socket_path())
        return sock

    def greeted(self):
        sock = self.connect()
        sock.sendall(hello())
        assert receive(sock)[0] == WELCOME
        return sock

    def close(self):
        for client in self.clients:
            client.kill()
            client.wait()


@pytest.fixture
def rig(tmp_path):
    rig = Rig(tmp_path)
    yield rig
    rig.close()


def ask(client, line):
    client.stdin.write(line + "\n")
    client.stdin.flush()
    return client.stdout.readline().strip()


def test_two_programs_at_once_share_one_unit_and_see_each_others_changes(rig):
    held = rig.holding_client()
    assert ask(held, "hold") == "ok"
    assert ask(held, "watch") == "ok"
    assert ask(held, "cec 1") == "ok"
    result = rig.tool("set", "cec", "off")
    assert result.returncode == 0, result.stderr
    assert parameter(rig.state, CEC) == 0, "the tool's change went to a copy of its own"
    changes = ask(held, "changes").split()
    assert changes[0] == "changes" and int(changes[1]) >= 1
    assert ask(held, "cec 1") == "ok"
    assert parameter(rig.state, CEC) == 1
    owner = ask(held, "owner").split()
    assert owner[0] == "owner" and owner[3] == "solvic-owner" and int(owner[2]) >= 1
    rig.socket_path()  # one owner, one socket


def test_the_next_call_after_the_owner_is_killed_succeeds_within_a_second(rig):
    held = rig.holding_client()
    assert ask(held, "hold") == "ok"
    assert ask(held, "cec 0") == "ok"
    pid = int(ask(held, "owner").split()[1])
    os.kill(pid, signal.SIGKILL)
    started = time.monotonic()
    assert ask(held, "cec 1") == "ok"
    assert time.monotonic() - started < 1.0
    assert parameter(rig.state, CEC) == 1
    result = rig.tool("set", "cec", "off")
    assert result.returncode == 0, result.stderr


def test_a_client_killed_mid_call_frees_the_unit_at_once(rig):
    assert rig.tool("set", "cec", "on").returncode == 0  # starts the owner
    stuck = subprocess.Popen([sys.executable, "-c", f"""
import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX); s.connect({rig.socket_path()!r})
s.sendall(struct.pack("<IBIIB", 10, 1, 1, 1, 0))
s.recv(64)
s.sendall(struct.pack("<IB", 1, 2) + struct.pack("<IBBIII", 14, 6, 1, 0, 0, 0))
s.recv(64)
print("in call", flush=True)
time.sleep(60)
"""], stdout=subprocess.PIPE, text=True)
    assert stuck.stdout.readline().strip() == "in call"
    waiting = subprocess.Popen([TOOL, "--virtual", "--state", str(rig.state), "set", "cec", "off"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=rig.env)
    time.sleep(0.3)
    assert waiting.poll() is None, "the call went between another program's"
    stuck.kill()
    stuck.wait()
    started = time.monotonic()
    assert waiting.wait(timeout=5) == 0, waiting.stderr.read()
    assert time.monotonic() - started < 1.0
    assert parameter(rig.state, CEC) == 0


def test_garbage_and_half_messages_are_closed_and_disturb_nobody(rig):
    assert rig.tool("set", "cec", "on").returncode == 0
    garbage = rig.connect()
    garbage.sendall(b"\xff\xff\xff\x7fGET / HTTP/1.1\r\n\r\n")
    assert receive(garbage) == (ERROR, bytes([1]))
    assert receive(garbage) is None
    early = rig.connect()
    early.sendall(operation(1))  # before its HELLO
    assert receive(early)[0] == ERROR

    # Half a message between calls: nobody waits for it.
    half = rig.greeted()
    half.sendall(operation(1)[:7])
    started = time.monotonic()
    result = rig.tool("set", "cec", "off")
    assert result.returncode == 0 and time.monotonic() - started < 1.0, result.stderr
    assert receive(half) == (ERROR, bytes([5]))  # too slow, closed
    assert time.monotonic() - started < 4

    # Half a message inside its call: the call ends with the message's
    # deadline, and the next program goes on.
    stalled = rig.greeted()
    stalled.sendall(message(BEGIN) + operation(1)[:7])
    time.sleep(0.1)
    started = time.monotonic()
    result = rig.tool("set", "cec", "on")
    assert result.returncode == 0 and time.monotonic() - started < 3.0, result.stderr
    assert receive(stalled) == (ERROR, bytes([5]))
    assert parameter(rig.state, CEC) == 1


def test_a_hundred_clients_at_once_and_the_one_too_many(rig):
    assert rig.tool("set", "cec", "on").returncode == 0
    clients = [rig.greeted() for _ in range(100)]
    started = time.monotonic()
    result = rig.tool("set", "cec", "off")
    assert result.returncode == 0 and time.monotonic() - started < 1.0, result.stderr
    clients += [rig.greeted() for _ in range(28)]
    refused = rig.connect()
    assert receive(refused) == (ERROR, bytes([4]))
    clients.pop().close()
    time.sleep(0.2)
    clients.append(rig.greeted())
    assert parameter(rig.state, CEC) == 0


def test_a_client_of_another_user_is_refused(rig):
    if os.geteuid() != 0:
        pytest.skip("needs root to run a client as another user (nobody)")
    assert rig.tool("set", "cec", "on").returncode == 0
    path = rig.socket_path()
    other = subprocess.run(
        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c",
         f"import socket; s = socket.socket(socket.AF_UNIX); s.connect({path!r})"],
        capture_output=True, text=True, timeout=10)
    assert other.returncode != 0 and "PermissionError" in other.stderr, other.stderr


@pytest.mark.skipif(os.environ.get("SOLVIC_TEST_SANITIZE", "") != "",
                    reason="the interpreter cannot load a drop-in built with a sanitizer")
def test_a_drop_in_that_holds_no_device_shows_what_the_owner_wrote(rig):
    """The panel reads the unit's settings from the drop-in of its own
    process; the owner's drop-in makes the changes."""
    assert rig.tool("set", "cec", "on").returncode == 0
    reader = subprocess.Popen([sys.executable, "-c", f"""
import ctypes, sys
dropin = ctypes.CDLL({DROPIN!r})
for line in sys.stdin:
    print(dropin.solvicVirtualParameter({CEC}), flush=True)
"""], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=rig.env)
    rig.clients.append(reader)
    assert ask(reader, "read") == "1"
    assert rig.tool("set", "cec", "off").returncode == 0
    assert ask(reader, "read") == "0"


@pytest.mark.parametrize("kind", ["open to others", "a symbolic link"])
def test_an_unsafe_runtime_directory_is_refused_and_the_bridge_used_directly(rig, tmp_path, kind):
    place = rig.runtime / "solvic"
    if kind == "open to others":
        place.mkdir(mode=0o700)
        place.chmod(0o755)
    else:
        elsewhere = tmp_path / "elsewhere"
        elsewhere.mkdir(mode=0o700)
        place.symlink_to(elsewhere)
    result = rig.tool("set", "cec", "off")
    assert result.returncode == 0, result.stderr
    assert parameter(rig.state, CEC) == 0
    assert glob.glob(str(place / "*.sock")) == [], "an owner listens in an unsafe place"
