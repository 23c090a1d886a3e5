"""Two `solvic mqtt --unit` services against one broker, each on its own unit
of a two-unit virtual rack: two Home Assistant devices, each command reaching
its own unit only."""

from conftest import CEC_ID, state_file_parameter, wait_until

CONFIG = "homeassistant/switch/solvic_{}/cec/config"


def test_two_services_publish_two_devices_each_on_its_own_unit(broker, recorder, start_tool):
    rack = {"SOLVIC_VIRTUAL_UNITS": "2"}
    first = start_tool(broker, env=rack)
    second = start_tool(broker, extra=("--unit", "1"), env=rack)
    for unit_id in ("2025", "2025-1"):
        recorder.wait_for(f"solvic/{unit_id}/availability", "online")
    wait_until(lambda: {CONFIG.format("2025"), CONFIG.format("2025-1")} <= set(recorder.configs()),
               what="discovery of both devices")
    devices = [recorder.configs()[CONFIG.format(i)]["device"] for i in ("2025", "2025-1")]
    assert devices[0]["identifiers"] != devices[1]["identifiers"]
    assert devices[0]["name"] != devices[1]["name"]

    # The services share the state files: unit 0 in unit.state, unit 1 in unit.state.1.
    mark = recorder.count()
    recorder.publish("solvic/2025-1/cec/set", "OFF")
    recorder.wait_for("solvic/2025-1/cec/state", "OFF", mark)
    assert state_file_parameter(str(second.state) + ".1", CEC_ID) == 0
    assert state_file_parameter(first.state, CEC_ID) in (None, 1)  # unit 0 unchanged: no file yet, or its own value
    assert recorder.on("solvic/2025/cec/state", mark) == []
