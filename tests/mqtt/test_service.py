"""`solvic --virtual mqtt` as a service: the unit and the broker come and go, and
the tool stops cleanly."""

import json
import signal

import pytest

from conftest import (AVAILABILITY, CEC_ID, ERROR, Broker, Recorder, command, state, wait_online,
                      wait_until)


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
    tool = start_tool(broker)
    first = Recorder(broker)
    wait_online(first)
    first.close()

    broker.stop()
    broker.start()
    again = Recorder(broker)
    try:
        # Nothing is kept by the broker: everything comes from the tool again.
        wait_online(again)
        wait_until(lambda: "homeassistant/switch/solvic_2025/cec/config" in again.configs(),
                   what="discovery after the restart")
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


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT])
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
    assert "Client solvic-mqtt-2025 disconnected." in broker.log.read_text()
    log = tool.log()
    after_stop = log[log.index("stopping on " + number.name):]
    assert "= closed" in after_stop
    assert "stopped: availability offline, disconnected" in after_stop
