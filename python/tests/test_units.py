"""Several virtual units: the unit chosen by its place or its link name gets the
calls and no other does, the choice is refused while the connection is held,
and solvic.devices() gives the tool's fields."""

from __future__ import annotations

import pytest

import solvic

CEC = solvic.Parameter.CEC


def test_each_choice_reaches_its_own_unit_only(solvic_virtual):
    rack = solvic_virtual.unit
    rack.set_unit_count(3)
    rack.arrange_devices(["virtual:2", "0001", "virtual:0", "virtual:1"])
    solvic_virtual.select_unit(1)  # the second unit the bridge lists: unit 0
    solvic_virtual.set_cec(False)
    solvic_virtual.select_unit("virtual:1")
    solvic_virtual.set_input_port(1)
    assert [rack.unit_parameter(k, CEC) for k in range(3)] == [0, 1, 1]
    assert [rack.unit_parameter(k, solvic.Parameter.INPUT_PORT) for k in range(3)] == [0, 1, 0]

    rack.unplug_unit(0)
    solvic_virtual.set_input_port(0)  # the link name still finds unit 1
    solvic_virtual.select_unit(2)
    with pytest.raises(solvic.SolvicError) as raised:
        solvic_virtual.set_cec(True)
    assert raised.value.failure == solvic.Failure.NO_UNIT
    assert "unit 2 of 2 attached" in str(raised.value)


def test_the_choice_is_refused_while_held_and_kept(solvic_virtual):
    solvic_virtual.unit.set_unit_count(2)
    solvic_virtual.select_unit("virtual:1")
    solvic_virtual.usb_open()
    with pytest.raises(solvic.SolvicError) as raised:
        solvic_virtual.select_unit(0)
    assert raised.value.failure == solvic.Failure.ARGUMENT
    solvic_virtual.usb_close()
    assert [d.link for d in solvic_virtual.list_devices() if d.chosen] == ["virtual:1"]
    assert [(d.serial, d.chosen) for d in solvic_virtual.list_devices(details=False)] == [
        ("2025", False), ("2025", True)]


@pytest.mark.parametrize("unit, error", [(True, TypeError), (1.0, TypeError), (-1, ValueError),
                                         ("", ValueError), ("x" * 261, ValueError)])
def test_unusable_choices_are_refused_before_the_library(unit, error):
    with pytest.raises(error):
        solvic.Solvic(virtual=True, unit=unit)
    solvic.Solvic().close()  # nothing was left live


def test_devices_gives_the_fields_of_the_tools_json():
    with solvic.Solvic(virtual=True) as first:
        rack = first.unit
        rack.set_unit_count(2)
    try:
        listed = [d.to_json() for d in solvic.devices(virtual=True, unit="virtual:1")]
        assert listed == [
            {"index": 0, "serial": "2025", "unit": True, "ordinal": 0, "link": "virtual:0",
             "description": "Solvic (virtual)", "chosen": False},
            {"index": 1, "serial": "2025", "unit": True, "ordinal": 1, "link": "virtual:1",
             "description": "Solvic (virtual)", "chosen": True},
        ]
        # Closing gave the choice back: the first unit again.
        assert [d.chosen for d in solvic.devices(virtual=True)] == [True, False]
    finally:
        rack.reset()
