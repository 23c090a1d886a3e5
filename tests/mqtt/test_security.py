"""Who may talk to whom: passwords, TLS, and command lines that are refused."""

import json
import os
import socket
import subprocess
import threading

import pytest

from conftest import (ERROR, OPENSSL, WINDOWS, Broker, Certificates, Recorder, command, native_path, paho,
                      posix_only, run_tool, state, tool_arguments, wait_online, wait_until)
from solvic_test_helpers import TIMEOUT, WRAPPER


def tool_has_tls():
    """Whether the MQTT library of the tool under test was built with TLS."""
    result = run_tool(["mqtt", "--version"])
    assert result.returncode == 0, result.stderr
    if not WINDOWS:
        return True  # the system's libmosquitto, with TLS
    # The Windows build names the library it carries, and how it was built.
    assert "libmosquitto " in result.stdout, result.stdout
    return "TLS off" not in result.stdout


# A file name outside the ANSI code page: Windows opens it by its wide name.
@pytest.mark.parametrize("source", ["file", "file named Пароль", "environment"])
def test_a_password_authenticates_against_a_broker_that_requires_it(tmp_path, start_tool, source):
    secret = "s3cret-Pass"
    guarded = Broker(tmp_path / "guarded", users={"solvic": secret, "watcher": "watch"}).start()
    recorder = Recorder(guarded, "watcher", "watch")
    try:
        if source.startswith("file"):
            password_file = tmp_path / ("Пароль" if source != "file" else "password")
            password_file.write_text(secret + "\n")
            password_file.chmod(0o600)
            tool = start_tool(guarded, ["--username", "solvic", "--password-file",
                                        native_path(password_file)])
        else:
            tool = start_tool(guarded, ["--username", "solvic"], env={"SOLVIC_MQTT_PASSWORD": secret})
        wait_online(recorder)
        with open(f"/proc/{tool.process.pid}/cmdline", "rb") as cmdline:
            assert secret.encode() not in cmdline.read()
        # Not in the environment block either, which the same user can read.
        # valgrind runs the tool on a copy of that block, out of its reach;
        # wine keeps the block it was started with, apart from the program's.
        if not WRAPPER and not WINDOWS:
            with open(f"/proc/{tool.process.pid}/environ", "rb") as environ:
                assert secret.encode() not in environ.read()
        tool.stop()
        assert secret not in tool.log()
    finally:
        recorder.close()
        guarded.stop()


def test_a_wrong_password_is_refused_and_said_so(tmp_path, start_tool):
    guarded = Broker(tmp_path / "guarded", users={"solvic": "right"}).start()
    try:
        tool = start_tool(guarded, ["--username", "solvic"], env={"SOLVIC_MQTT_PASSWORD": "wrong"})
        wait_until(lambda: "refused" in tool.log(), what="the refusal in the log")
        assert "wrong" not in tool.log()
    finally:
        guarded.stop()


@pytest.mark.skipif(not OPENSSL, reason="openssl is not installed")
def test_mqtts_checks_the_broker_against_the_given_authority(tmp_path, start_tool):
    if not tool_has_tls():
        pytest.skip("the tool's MQTT library has no TLS")
    certificates = Certificates(tmp_path / "certificates")
    secure = Broker(tmp_path / "secure", certificates=certificates).start()
    try:
        # The system's authorities do not know this broker: no connection,
        # said so, and tried again (a TLS failure is not the end).
        doubting = start_tool(secure)
        wait_until(lambda: "certificate verify failed" in doubting.log(),
                   what="the certificate refusal in the log")
        wait_until(lambda: secure.log.read_text().count("alert unknown ca") >= 2,
                   what="a second attempt")
        assert doubting.stop() == 0

        recorder = Recorder(secure, ca=certificates.ca)
        try:
            start_tool(secure, ["--ca-file", str(certificates.ca)])
            wait_online(recorder)
        finally:
            recorder.close()
    finally:
        secure.stop()


def test_mqtts_without_tls_in_the_library_is_refused_with_the_reason(tmp_path):
    if tool_has_tls():
        pytest.skip("the tool's MQTT library has TLS")
    result = run_tool(["--virtual", "mqtt", "--broker", "mqtts://127.0.0.1:1"],
                      env={**os.environ, "SOLVIC_VIRTUAL_STATE": native_path(tmp_path / "s")})
    assert result.returncode == 2, result.stderr
    assert "mqtts:// needs TLS" in result.stderr and "without OpenSSL" in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1


def test_usage_errors_exit_2(tmp_path, broker):
    for args in (["--broker", "http://127.0.0.1:1"],
                 ["--broker", "mqtt://user:pw@127.0.0.1:1"],
                 ["--broker", broker.url, "--topic-prefix", "a/#"],
                 ["--broker", broker.url, "--id", "has space"],
                 ["--broker", broker.url, "--client-id", "has space"],
                 ["--broker", broker.url, "--client-id", ""],
                 ["--broker", broker.url, "--ca-file", "/etc/hostname"],
                 ["--broker", broker.url, "--poll-interval", "0"]):
        result = run_tool(["--virtual", "mqtt", *args],
                          env={**os.environ, "SOLVIC_VIRTUAL_STATE": native_path(tmp_path / "s")})
        assert result.returncode == 2, (args, result.stderr)
        assert result.stderr.strip()



@pytest.mark.parametrize("arguments,environment,expected", [
    (("--poll-interval", "nan"), {}, "--poll-interval: 'nan' is not a number of seconds from 0.05 to 86400"),
    (("--poll-interval", "inf"), {}, "from 0.05 to 86400"),
    (("--poll-interval", "0.01"), {}, "from 0.05 to 86400"),
    (("--poll-interval", "-5"), {}, "from 0.05 to 86400"),
    ((), {"SOLVIC_RECORD_MAX_MB": "abc"},
     'SOLVIC_RECORD_MAX_MB is "abc", not a whole number of megabytes from 1 to 4096'),
    ((), {"SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS": "x"}, "from 0 to 600000"),
    ((), {"SOLVIC_VIRTUAL_UNITS": "0"}, "from 1 to 8"),
])
def test_a_bad_number_is_refused_before_the_broker_is_reached(tmp_path, broker, arguments, environment,
                                                              expected):
    result = run_tool(["--virtual", "mqtt", "--broker", broker.url, *arguments],
                      env={**os.environ, "SOLVIC_VIRTUAL_STATE": native_path(tmp_path / "s"), **environment})
    assert result.returncode == 2 and expected in result.stderr, result.stderr


def run_with_password_file(tmp_path, broker, path, **popen):
    return subprocess.Popen(tool_arguments("--virtual", "mqtt", "--broker", broker.url, "--username", "solvic",
                                           "--password-file", path),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env={**os.environ, "SOLVIC_VIRTUAL_STATE": native_path(tmp_path / "s")}, **popen)


@posix_only
def test_a_password_file_without_a_line_break_is_read_no_further_than_a_password(tmp_path, broker):
    # A pipe that would go on for 16 MiB: count what the tool takes of it.
    tool = run_with_password_file(tmp_path, broker, "/dev/stdin", stdin=subprocess.PIPE)
    chunk, taken = b"p" * 65536, 0
    try:
        while taken < 16 << 20:
            taken += os.write(tool.stdin.fileno(), chunk)
    except BrokenPipeError:
        pass
    tool.stdin = None  # nothing more to send, nor to flush
    _, errors = tool.communicate(timeout=10)
    assert tool.returncode == 1, errors
    assert b"longer than 1024 bytes" in errors
    assert taken < 1 << 20


def test_a_directory_as_password_file_is_refused(tmp_path, broker):
    tool = run_with_password_file(tmp_path, broker, native_path(tmp_path))
    _, errors = tool.communicate(timeout=TIMEOUT)
    assert tool.returncode == 1 and b"is a directory" in errors


def peak_memory_kib(pid):
    """The most resident memory the process has had (VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for " + str(pid))


def publish_once(broker, topic, payload):
    """`payload` to `topic` from a client of its own, which subscribes to nothing."""
    publisher = paho.Client(client_id=f"publisher-{os.getpid()}")
    publisher.connect("127.0.0.1", broker.port)
    publisher.loop_start()
    try:
        publisher.publish(topic, payload, qos=1).wait_for_publish()
    finally:
        publisher.disconnect()
        publisher.loop_stop()


def test_a_huge_payload_is_dropped_by_the_broker_before_the_service(broker, recorder, start_tool):
    tool = start_tool(broker)
    wait_online(recorder)
    measured = not WINDOWS and not WRAPPER  # wine and valgrind have peaks of their own
    before = peak_memory_kib(tool.process.pid) if measured else 0
    huge = 32 << 20
    mark = recorder.count()
    publish_once(broker, command("cec"), b"O" * huge)
    # Messages come in order: once this one's state is out, the huge one would
    # have been refused already, had it come.
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert recorder.on(ERROR, mark) == []
    assert "too large outgoing PUBLISH" in broker.log.read_text()
    if measured:
        assert peak_memory_kib(tool.process.pid) - before < (huge >> 10) // 4
    # And the next one is carried out as well.
    recorder.publish(command("cec"), "ON")
    recorder.wait_for(state("cec"), "ON", mark)
    assert tool.parameter(0x38) == 1


def test_a_payload_below_the_packet_bound_is_refused_for_its_size(broker, recorder, start_tool):
    start_tool(broker)
    wait_online(recorder)
    mark = recorder.count()
    publish_once(broker, command("cec"), b"O" * 3000)
    error = json.loads(recorder.wait_for(ERROR, start=mark))
    assert "3000 bytes is longer than 64" in error["reason"]


class Mqtt311Only:
    """A broker that speaks MQTT 3.1.1 alone, as older ones do: in front of
    `broker`, it answers a CONNECT of MQTT 5 with 3.1.1's refusal of the
    protocol version and closes; any other connection it passes through."""

    def __init__(self, broker):
        self.broker = broker
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.refused = 0
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def close(self):
        self.listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    @staticmethod
    def _read(connection, size):
        data = b""
        while len(data) < size:
            more = connection.recv(size - len(data))
            if not more:
                raise ConnectionError("closed")
            data += more
        return data

    def _serve(self, client):
        try:
            # The fixed header, its remaining length, and the variable header
            # up to the protocol level: 00 04 "MQTT" level.
            head = self._read(client, 1)
            while True:
                byte = self._read(client, 1)
                head += byte
                if not byte[0] & 0x80:
                    break
            head += self._read(client, 7)
            if head[-1] == 5:
                self.refused += 1
                client.sendall(bytes([0x20, 0x02, 0x00, 0x01]))
                client.close()
                return
            upstream = socket.create_connection(("127.0.0.1", self.broker.port))
            upstream.sendall(head)
            for source, target in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(source, target), daemon=True).start()
        except OSError:
            client.close()

    @staticmethod
    def _pipe(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, target):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def test_a_broker_without_mqtt_5_is_spoken_to_in_3_1_1(broker, recorder, start_tool):
    old = Mqtt311Only(broker)
    try:
        tool = start_tool(old)
        wait_online(recorder)
        assert old.refused == 1
        assert "does not speak MQTT 5: connecting with MQTT 3.1.1" in tool.log()
        recorder.publish(command("cec"), "OFF")
        recorder.wait_for(state("cec"), "OFF")
        # Without MQTT 5 the broker sends what it has: the service refuses
        # it, having read it whole.
        mark = recorder.count()
        publish_once(broker, command("cec"), b"O" * 100000)
        error = json.loads(recorder.wait_for(ERROR, start=mark))
        assert "100000 bytes is longer than 64" in error["reason"]
    finally:
        old.close()
