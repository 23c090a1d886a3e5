# A user's own test suite, written as a user would: the fixture comes from the
# installed package's pytest plugin, nothing is imported from this project.
import pytest

import solvic


def test_cec_can_be_switched_off(solvic_virtual):
    solvic_virtual.set_cec(False)
    assert solvic_virtual.unit.parameter(solvic.Parameter.CEC) == 0


def test_each_test_gets_a_freshly_reset_unit(solvic_virtual):
    assert solvic_virtual.unit.parameter(solvic.Parameter.CEC) == 1


def test_an_unplugged_unit_raises(solvic_virtual):
    solvic_virtual.unit.unplug()
    with pytest.raises(solvic.SolvicError) as raised:
        solvic_virtual.version()
    assert raised.value.failure == solvic.Failure.NO_UNIT


def test_a_unit_unplugged_by_the_last_test_is_back(solvic_virtual):
    assert solvic_virtual.version().startswith(b"1.00")


@pytest.fixture
def checked_after_the_fixture():
    """Torn down after solvic_virtual (which the test asks for later): what
    code after a test sees of the unit, whatever order the tests run in."""
    yield
    with solvic.Solvic(virtual=True) as after:
        assert after.unit.plugged
        assert after.unit.parameter(solvic.Parameter.CEC) == 1


def test_the_unit_is_reset_when_a_test_ends(checked_after_the_fixture, solvic_virtual):
    solvic_virtual.set_cec(False)
    solvic_virtual.unit.unplug()
