"""`solvic --virtual mqtt` seen from the broker, as Home Assistant sees it."""

import json
import os
import signal
import time

import pytest

from conftest import OPENSSL, Broker, Certificates, Recorder, wait_until

BASE = "solvic/2025"
AVAILABILITY = BASE + "/availability"
ERROR = BASE + "/error"
CEC_ID = 0x38
INPUT_PORT_ID = 0x19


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


def test_discovery_describes_one_device_with_its_entities(broker, recorder, start_tool):
    start_tool(broker)
    wait_online(recorder)
    wait_until(lambda: recorder.latest(state("firmware")), what="the first poll")
    # A subscriber that comes later gets the configs from the broker alone:
    # they are retained.
    late = Recorder(broker)
    try:
        configs = settled(late.configs, what="discovery configs")
        assert all(retain for topic, _, retain in late.snapshot())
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


@pytest.mark.parametrize("topic, payload, reason", [
    (command("cec"), "maybe", "unknown value 'maybe' for cec"),
    (command("cec"), '{"state": "ON"}', "not JSON"),
    (command("cec"), "1.5", "plain word or number"),
    (command("cec"), "O" * 1000, "1000 bytes is longer than 64"),
    (command("cec"), "", "empty payload"),
    (command("input_port"), "rx7", "unknown value 'rx7' for input-port"),
    (command("input_port"), "256", "unknown value '256' for input-port"),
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


def test_unplug_turns_availability_offline_and_replug_online(broker, recorder, start_tool):
    tool = start_tool(broker)
    wait_online(recorder)

    mark = recorder.count()
    tool.signal(signal.SIGUSR1)  # --virtual: unplug the unit
    recorder.wait_for(AVAILABILITY, "offline", mark)
    recorder.publish(command("cec"), "OFF")
    error = json.loads(recorder.wait_for(ERROR, start=mark))
    assert error["reason"]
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


@pytest.mark.parametrize("source", ["file", "environment"])
def test_a_password_authenticates_against_a_broker_that_requires_it(tmp_path, start_tool, source):
    secret = "s3cret-Pass"
    guarded = Broker(tmp_path / "guarded", users={"solvic": secret, "watcher": "watch"}).start()
    recorder = Recorder(guarded, "watcher", "watch")
    try:
        if source == "file":
            password_file = tmp_path / "password"
            password_file.write_text(secret + "\n")
            password_file.chmod(0o600)
            tool = start_tool(guarded, ["--username", "solvic", "--password-file", str(password_file)])
        else:
            tool = start_tool(guarded, ["--username", "solvic"], env={"SOLVIC_MQTT_PASSWORD": secret})
        wait_online(recorder)
        with open(f"/proc/{tool.process.pid}/cmdline", "rb") as cmdline:
            assert secret.encode() not in cmdline.read()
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


def test_usage_errors_exit_2(tmp_path, broker):
    import subprocess
    tool = os.environ["SOLVIC_TOOL"]
    for args in (["--broker", "http://127.0.0.1:1"],
                 ["--broker", "mqtt://user:pw@127.0.0.1:1"],
                 ["--broker", broker.url, "--topic-prefix", "a/#"],
                 ["--broker", broker.url, "--id", "has space"],
                 ["--broker", broker.url, "--ca-file", "/etc/hostname"],
                 ["--broker", broker.url, "--poll-interval", "0"]):
        result = subprocess.run([tool, "--virtual", "mqtt", *args], capture_output=True, text=True,
                                timeout=10, env={**os.environ, "SOLVIC_VIRTUAL_STATE": str(tmp_path / "s")})
        assert result.returncode == 2, (args, result.stderr)
        assert result.stderr.strip()
