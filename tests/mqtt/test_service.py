"""`solvic --virtual mqtt` as a service: the unit and the broker come and go, and
the tool stops cleanly."""

import json
import re
import signal
import threading
import time

import pytest

from conftest import (AVAILABILITY, CEC_ID, ERROR, WINDOWS, Broker, Recorder, command, paho, posix_only,
                      settled, state, stop_name, wait_online, wait_until)


@posix_only
def test_unplug_turns_availability_offline_and_replug_online(broker, recorder, start_tool):
    tool = start_tool(broker)
    wait_online(recorder)

    mark = recorder.count()
    tool.signal(signal.SIGUSR1)  # --virtual: unplug the unit
    recorder.wait_for(AVAILABILITY, "offline", mark)
    recorder.publish(command("cec"), "OFF")
    error = json.loads(recorder.wait_for(ERROR, start=mark))
    # What the user can do; the service reopens the connection itself, so the
    # library's advice to call its functions is for the log only.
    assert "check its USB cable" in error["reason"]
    assert "()" not in error["reason"] and "usb" not in error["reason"].replace("USB", "")
    assert tool.parameter(CEC_ID) in (-1, 1)

    mark = recorder.count()
    tool.signal(signal.SIGUSR2)  # plug it back
    recorder.wait_for(AVAILABILITY, "online", mark)
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert tool.parameter(CEC_ID) == 0
    assert "offline" in tool.log() and "online" in tool.log()


@posix_only
def test_a_command_the_state_file_cannot_keep_is_an_error_and_no_state(broker, recorder, start_tool,
                                                                       tmp_path):
    """The unit takes the command, but its state file (made read-only, which
    the virtual unit refuses to replace even as root) cannot keep it: the
    error topic says so, for each command, and the retained state does not
    claim the value, which a restart would lose."""
    kept = "solvic-virtual-state 1\nparameter 38 01\n"
    (tmp_path / "unit.state").write_text(kept)
    (tmp_path / "unit.state").chmod(0o444)
    tool = start_tool(broker)
    wait_online(recorder)
    for name, payload in (("cec", "OFF"), ("input_port", "rx1")):
        mark = recorder.count()
        recorder.publish(command(name), payload)
        error = json.loads(recorder.wait_for(ERROR, start=mark))
        assert error["topic"] == command(name) and error["payload"] == payload
        assert f"the unit took {name} {payload}, but" in error["reason"], error
        assert "read-only" in error["reason"]
    wait_until(lambda: tool.log().count("read-only") == 2, what="each failed write in the log")
    assert recorder.on(state("cec")) == [] and recorder.on(state("input_port")) == []
    tool.signal(signal.SIGUSR1)  # an unplug is a change of the state too
    wait_until(lambda: "unplugged the virtual unit, but cannot write" in tool.log(),
               what="the unplug that was not kept, in the log")
    assert (tmp_path / "unit.state").read_text() == kept


@posix_only
def test_a_unit_missing_at_start_is_offline_until_it_comes(broker, recorder, start_tool):
    # Another bridge device only: the unit is unplugged from the start.
    tool = start_tool(broker, env={"SOLVIC_VIRTUAL_DEVICES": "0001"})
    recorder.wait_for(AVAILABILITY, "offline")
    cec_config = "homeassistant/switch/solvic_2025/cec/config"
    wait_until(lambda: cec_config in recorder.configs(), what="discovery without the unit")
    assert "sw_version" not in recorder.configs()[cec_config]["device"]

    tool.signal(signal.SIGUSR2)
    wait_online(recorder)
    wait_until(lambda: recorder.configs()[cec_config]["device"].get("sw_version") == "1.00 virtual",
               what="the firmware version in the discovery config")


def test_a_broker_restart_is_survived(broker, start_tool):
    # Published again at once on the new connection (by default within a
    # random delay of up to 30 s).
    tool = start_tool(broker, ["--republish-spread", "0"])
    first = Recorder(broker)
    wait_online(first)
    # The sensors' states follow the configs: once the broker has them, it has
    # taken every config, and none is left for the client to send again.
    first.wait_for(state("firmware"))
    first.close()

    broker.stop()
    broker.start()
    again = Recorder(broker)
    try:
        # Nothing is kept by the broker: everything comes from the tool again,
        # each config once on the new connection.
        wait_online(again)
        configs = settled(again.configs, what="discovery after the restart")
        assert "homeassistant/switch/solvic_2025/cec/config" in configs
        published = [t for t, _, _ in again.snapshot() if t.endswith("/config")]
        assert len(published) == len(configs)
        again.publish(command("cec"), "OFF")
        again.wait_for(state("cec"), "OFF")
        assert tool.parameter(CEC_ID) == 0
    finally:
        again.close()


def test_the_tool_waits_for_a_broker_that_is_not_up_yet(tmp_path, start_tool):
    late = Broker(tmp_path / "late")
    start_tool(late)
    late.start()
    recorder = Recorder(late)
    try:
        wait_online(recorder)
    finally:
        recorder.close()
        late.stop()


# On Windows: Ctrl-C (SIGTERM has no Windows counterpart that wine delivers).
@pytest.mark.parametrize("number", [pytest.param(signal.SIGTERM, marks=posix_only), signal.SIGINT])
def test_sigterm_leaves_availability_offline(broker, recorder, start_tool, number):
    tool = start_tool(broker, ["--trace"])
    wait_online(recorder)
    assert tool.stop(number) == 0

    late = Recorder(broker)  # sees the retained value only
    try:
        assert late.wait_for(AVAILABILITY) == "offline"
    finally:
        late.close()
    # A clean goodbye to the broker (no last will needed), and the unit closed.
    assert re.search(r"Client solvic-mqtt-2025-[0-9a-f]{8} disconnected\.", broker.log.read_text())
    log = tool.log()
    after_stop = log[log.index("stopping on " + stop_name(number)):]
    assert "= closed" in after_stop
    assert "stopped: availability offline, disconnected" in after_stop


def test_the_last_will_leaves_offline_for_later_subscribers_after_kill_9(broker, recorder, start_tool):
    # Under wine the killed program's connection is now and then not closed
    # at once: the broker's keep-alive ends it, 1.5 times the tool's (30 s by
    # default) and the broker's check later. The shortest keep-alive keeps
    # that wait to some 12 s.
    tool = start_tool(broker, ["--keepalive", "5"] if WINDOWS else [])
    wait_online(recorder)
    tool.signal(signal.SIGKILL)
    tool.process.wait()
    recorder.wait_for(AVAILABILITY, "offline", timeout=25 if WINDOWS else None)
    late = Recorder(broker)  # sees what the broker kept, the last will
    try:
        assert late.wait_for(AVAILABILITY) == "offline"
    finally:
        late.close()


def kick(broker, client_id):
    """Connects with `client_id` and goes again: the broker throws out the
    client that had it."""
    connected = threading.Event()
    intruder = paho.Client(client_id=client_id)
    intruder.on_connect = lambda *args: connected.set()
    intruder.connect("127.0.0.1", broker.port)
    intruder.loop_start()
    try:
        assert connected.wait(10)
    finally:
        intruder.disconnect()
        intruder.loop_stop()


def test_a_retained_command_runs_neither_at_start_nor_after_a_reconnection(broker, recorder, start_tool):
    recorder.publish(command("cec"), "OFF", retain=True)
    tool = start_tool(broker, ["--client-id", "solvic-under-test"])
    wait_online(recorder)
    first = json.loads(recorder.wait_for(ERROR))
    assert first["topic"] == command("cec") and "retained command is ignored" in first["reason"]

    mark = recorder.count()
    kick(broker, "solvic-under-test")
    wait_until(lambda: tool.log().count("connected to mqtt://") == 2, what="the reconnection")
    again = json.loads(recorder.wait_for(ERROR, start=mark))
    assert "retained command is ignored" in again["reason"]
    assert recorder.on(state("cec")) == []
    assert tool.parameter(CEC_ID) in (-1, 1)
    assert tool.log().count("retained command is ignored") == 2


@posix_only
def test_a_host_that_stops_answering_is_offline_soon_with_keepalive_5(broker, recorder, start_tool):
    """As a pulled network cable: the broker hears nothing more and sends the
    last will after about 1.5 times the keep-alive, 7.5 s, plus the interval
    at which it checks its clients. mosquitto 2.0.11 (Debian 12) took 4.3 to
    10.7 s in 28 tries, never more than 12 s: the bound is the broker's, not
    the tool's (30 s by default: 45 s and more)."""
    tool = start_tool(broker, ["--keepalive", "5"])
    wait_online(recorder)
    mark = recorder.count()
    tool.signal(signal.SIGSTOP)
    silent = time.monotonic()
    try:
        recorder.wait_for(AVAILABILITY, "offline", mark, timeout=15)
        elapsed = time.monotonic() - silent
    finally:
        tool.signal(signal.SIGCONT)
    assert elapsed <= 13, f"offline only {elapsed:.1f} s after the host went silent"
    assert "exceeded timeout" in broker.log.read_text()


@posix_only
def test_a_broker_that_stops_answering_is_told_in_words_and_reconnected(broker, recorder, start_tool):
    tool = start_tool(broker, ["--keepalive", "5", "--republish-spread", "0"])
    wait_online(recorder)
    broker.process.send_signal(signal.SIGSTOP)
    try:
        # A ping after 5 s of quiet, and 5 s more without its answer.
        wait_until(lambda: "stopped answering within the keep-alive (5 s); reconnecting" in tool.log(),
                   timeout=20, what="the keep-alive's loss in the log")
    finally:
        broker.process.send_signal(signal.SIGCONT)
    wait_until(lambda: tool.log().count("connected to mqtt://") == 2, what="the reconnection")
    assert "Unknown error" not in tool.log()


def test_after_a_reconnection_the_availability_is_back_at_once_and_the_rest_later(broker, recorder,
                                                                                 start_tool):
    tool = start_tool(broker, ["--client-id", "solvic-spread", "--republish-spread", "600"])
    wait_online(recorder)
    configs = settled(recorder.configs, what="discovery configs")
    mark = recorder.count()
    kick(broker, "solvic-spread")
    wait_until(lambda: "publishing everything again in" in tool.log(), what="the put-off republication")
    wait_online(recorder, mark)
    # A command's state comes after everything published before it.
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    later = [t for t, _, _ in recorder.snapshot()[mark:] if t in configs or t == state("firmware")]
    assert later == [], "the burst went out at once"
