"""The entities of `solvic --virtual mqtt` as Home Assistant sees them: discovery,
sensors, commands and their refusals."""

import json
import os
import time
from pathlib import Path

import pytest

from conftest import (AVAILABILITY, BASE, CEC_ID, ERROR, WINDOWS, Recorder, command, settled, state,
                      wait_online, wait_until)

# The discovery configs of the default layout on the virtual unit, as the
# Linux build publishes them (the tool's own version left out).
DISCOVERY_REFERENCE = Path(__file__).with_name("discovery_reference.json")


def test_discovery_describes_one_device_with_its_entities(broker, recorder, start_tool):
    start_tool(broker)
    wait_online(recorder)
    wait_until(lambda: recorder.latest(state("firmware")), what="the first poll")
    # A subscriber that comes later gets the configs from the broker alone:
    # they are retained.
    late = Recorder(broker)
    try:
        configs = settled(late.configs, what="discovery configs")
        retained = {topic for topic, _, retain in late.snapshot() if retain}
        assert set(configs) <= retained
        assert late.wait_for(AVAILABILITY) == "online"
    finally:
        late.close()

    components = {}
    for topic, config in configs.items():
        prefix, component, node, obj, tail = topic.split("/")
        assert (prefix, node, tail) == ("homeassistant", "solvic_2025", "config")
        components.setdefault(component, set()).add(obj)
        assert config["device"]["identifiers"] == ["solvic_2025"]
        assert config["device"]["name"] == "Solvic"
        assert config["device"]["sw_version"] == "1.00 virtual"
        assert config["availability_topic"] == AVAILABILITY
        assert config["unique_id"] == "solvic_2025_" + obj
        if "command_topic" in config:
            assert config["command_topic"] == command(obj)
        if component != "button":
            assert config["state_topic"].startswith(BASE + "/")

    assert {"select", "switch", "sensor", "button"} <= components.keys()
    assert "cec" in components["switch"]
    assert "input_port" in components["select"]
    assert {"firmware", "video_format", "colour_format", "hdr", "audio_channels"} <= components["sensor"]
    assert components["button"] == {"hot_plug"}
    assert not any("factory" in obj for objects in components.values() for obj in objects)

    cec = configs["homeassistant/switch/solvic_2025/cec/config"]
    assert (cec["payload_on"], cec["payload_off"], cec["optimistic"]) == ("ON", "OFF", True)
    assert cec["origin"]["name"] == "solvic" and cec["origin"]["sw_version"]


def test_discovery_read_back_from_the_broker_is_every_builds_the_same(broker, recorder, start_tool):
    """Topic for topic and field for field the reference, which the Linux
    suite checks too: so the Windows build's discovery is the Linux build's.
    SOLVIC_MQTT_WRITE_REFERENCE=1 on a Linux build writes the reference anew
    (after a deliberate change of the entities)."""
    start_tool(broker)
    wait_online(recorder)
    wait_until(lambda: recorder.latest(state("firmware")), what="the first poll")
    late = Recorder(broker)  # what the broker kept, as Home Assistant reads it
    try:
        configs = settled(late.configs, what="discovery configs")
    finally:
        late.close()
    for config in configs.values():
        config["origin"]["sw_version"] = "VERSION"
    if os.environ.get("SOLVIC_MQTT_WRITE_REFERENCE") == "1" and not WINDOWS:
        DISCOVERY_REFERENCE.write_text(json.dumps(configs, indent=1, sort_keys=True) + "\n")
    reference = json.loads(DISCOVERY_REFERENCE.read_text())
    assert sorted(configs) == sorted(reference)
    for topic, config in reference.items():
        assert configs[topic] == config, topic


def config_publications(recorder, start=0):
    return [topic for topic, _, _ in recorder.snapshot()[start:]
            if topic.startswith("homeassistant/") and topic.endswith("/config")]


def test_discovery_configs_go_out_once_per_connection(broker, recorder, start_tool):
    start_tool(broker)
    wait_online(recorder)
    configs = settled(recorder.configs, what="discovery configs")
    # The first set already names the firmware: no second set follows to add it.
    assert all(config["device"].get("sw_version") == "1.00 virtual" for config in configs.values())
    published = config_publications(recorder)
    assert len(published) == len(set(published)) == len(configs)


def test_home_assistant_coming_online_again_and_again_republishes_once(broker, recorder, start_tool):
    start_tool(broker, poll="60")
    wait_online(recorder)
    configs = settled(recorder.configs, what="discovery configs")
    mark = recorder.count()
    for _ in range(20):  # anyone on the broker may say so
        recorder.client.publish("homeassistant/status", "online", qos=1)
    # Messages are handled in order: once this command's state is out, so is
    # everything the 20 messages caused.
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert len(config_publications(recorder, mark)) == len(configs)


def test_status_sensors_follow_the_signal(broker, recorder, start_tool):
    start_tool(broker)
    wait_online(recorder)
    assert recorder.wait_for(state("firmware")) == "1.00 virtual"
    assert recorder.wait_for(state("hdr")) == "HDR10"
    assert recorder.wait_for(state("audio_channels")) == "2"
    assert "97" in recorder.wait_for(state("video_format"))
    assert recorder.wait_for(state("colour_format")) == "RGB"

    # Rx1 carries 1080p with 8 channels: the sensors change on the next poll.
    mark = recorder.count()
    recorder.publish(command("input_port"), "rx1")
    assert recorder.wait_for(state("audio_channels"), "8", mark) == "8"
    assert "16" in recorder.wait_for(state("video_format"), start=mark)
    # Published on change only: one message per sensor after the switch.
    wait_until(lambda: recorder.count() > mark)
    assert len(recorder.on(state("firmware"), mark)) == 0


def test_a_switch_command_sets_the_unit_and_publishes_the_state(broker, recorder, start_tool):
    tool = start_tool(broker)
    wait_online(recorder)

    recorder.publish(command("cec"), "OFF")
    assert recorder.wait_for(state("cec"), "OFF") == "OFF"
    assert tool.parameter(CEC_ID) == 0
    recorder.publish(command("cec"), "on")
    recorder.wait_for(state("cec"), "ON")
    assert tool.parameter(CEC_ID) == 1
    assert recorder.on(ERROR) == []
    late = Recorder(broker)  # the state is retained
    try:
        assert late.wait_for(state("cec")) == "ON"
    finally:
        late.close()


def test_a_preset_command_publishes_the_index_it_was_given(broker, recorder, start_tool):
    """The library sends index 2 of the 4K60 preset as byte 6: the state is
    the index, in the terms of the entity's command."""
    tool = start_tool(broker)
    wait_online(recorder)
    recorder.publish(command("autopreset_4k60"), "2")
    assert recorder.wait_for(state("autopreset_4k60")) == "2"
    assert tool.parameter(0x2F) == 6
    assert recorder.on(ERROR) == []


@pytest.mark.parametrize("topic, payload, reason", [
    (command("cec"), "maybe", "unknown value 'maybe' for cec"),
    (command("cec"), '{"state": "ON"}', "not JSON"),
    (command("cec"), "1.5", "plain word or number"),
    (command("cec"), "O" * 1000, "1000 bytes is longer than 64"),
    (command("cec"), "", "empty payload"),
    (command("cec"), "OFF\n", "white space around the payload"),
    (command("input_port"), "rx7", "unknown value 'rx7' for input-port"),
    (command("input_port"), "7", "unknown value '7' for input-port (expected one of rx0, rx1)"),
    (command("hot_plug"), "yes", "expected PRESS"),
    (command("factory_reset"), "1", "no setting or button named 'factory_reset'"),
])
def test_a_bad_payload_is_refused_and_changes_nothing(broker, recorder, start_tool, topic, payload, reason):
    # A long poll interval and the wire trace: after the first poll, every
    # frame sent would come from a command.
    tool = start_tool(broker, ["--trace"], poll="60")
    wait_online(recorder)
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF")
    unit_before = tool.state.read_text()
    frames_before = tool.frames_sent()
    assert frames_before > 0

    mark = recorder.count()
    recorder.publish(topic, payload)
    error = json.loads(recorder.wait_for(ERROR, start=mark))
    assert reason in error["reason"]
    assert error["topic"] == topic
    time.sleep(0.2)  # anything the command might still send would be in the log by now
    assert tool.frames_sent() == frames_before
    assert tool.state.read_text() == unit_before
    assert recorder.on(state("cec"), mark) == []
    assert recorder.on(state("input_port"), mark) == []


def test_a_flood_of_commands_is_cut_off_not_queued_without_end(broker, recorder, start_tool):
    # Each request takes 100 ms: a burst of 50 commands outruns the unit.
    start_tool(broker, env={"SOLVIC_VIRTUAL_LATENCY_MS": "100"}, poll="60")
    wait_online(recorder)
    mark = recorder.count()
    for index in range(50):
        recorder.client.publish(command("cec"), "ON" if index % 2 else "OFF", qos=1)
    wait_until(lambda: any("too many commands" in json.loads(p)["reason"]
                           for p in recorder.on(ERROR, mark)), what="the flood to be cut off")
    # Every command gets its answer: carried out (a state) or refused (an error).
    wait_until(lambda: len(recorder.on(state("cec"), mark)) + len(recorder.on(ERROR, mark)) == 50,
               timeout=20, what="every command answered")
    assert len(recorder.on(state("cec"), mark)) >= 32


def test_a_refusal_by_the_library_publishes_its_reason(broker, recorder, start_tool):
    tool = start_tool(broker)
    wait_online(recorder)
    mark = recorder.count()
    recorder.publish(command("hdcp_level"), "1")
    error = json.loads(recorder.wait_for(ERROR, start=mark))
    assert error["reason"]
    assert recorder.on(state("hdcp_level"), mark) == []
    assert tool.parameter(0x1E) in (-1, 0)


def test_the_hot_plug_button_pulses_the_unit(broker, recorder, start_tool):
    tool = start_tool(broker, ["--trace"], poll="60")
    wait_online(recorder)
    wait_until(lambda: recorder.latest(state("firmware")), what="the first poll")
    before = tool.log()
    assert "10 04 E0 3E 01" not in before
    recorder.publish(command("hot_plug"), "press")
    wait_until(lambda: "hot_plug: press done" in tool.log(), what="the button's log line")
    # The unit's hot-plug request, once, and nothing the broker should keep.
    assert tool.log()[len(before):].count("10 04 E0 3E 01") == 1
    assert recorder.on(ERROR) == []
    assert recorder.on(state("hot_plug")) == []
