"""Two `solvic serve --unit` panels on a two-unit virtual rack: each changes
and shows its own unit only."""

from conftest import Panel, state_file_parameter, wait_until

CEC_ID = 0x38
RACK = {"SOLVIC_VIRTUAL_UNITS": "2"}


def cec_shown(panel):
    _, _, table = panel.get("/api/settings")
    return {row["name"]: row for row in table["settings"]}["cec"]["unit_value"]


def test_two_panels_each_show_their_own_unit(tool, tmp_path):
    first = Panel(tool, tmp_path, ("--virtual",), RACK)
    second = Panel(tool, tmp_path, ("--virtual", "--unit", "virtual:1"), RACK)
    try:
        status, _, body = second.post("/api/settings/cec", {"value": "off"})
        assert status == 200, body
        # The panels share the state files: unit 0 in unit.state, unit 1 in unit.state.1.
        unit1_state = tmp_path / "unit.state.1"
        assert wait_until(lambda: state_file_parameter(unit1_state, CEC_ID) == 0, what="unit 1's cec")
        assert state_file_parameter(first.state_file, CEC_ID) in (None, 1)  # unit 0 unchanged: no file yet, or its own value
        assert cec_shown(second) == 0 and cec_shown(first) == 1
    finally:
        assert first.stop() == 0 and second.stop() == 0
