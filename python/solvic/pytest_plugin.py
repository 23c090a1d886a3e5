"""The pytest plugin of the package (registered through the ``pytest11`` entry point).

Its fixture ``solvic_virtual`` lets a test suite run without hardware::

    def test_cec(solvic_virtual):
        solvic_virtual.set_cec(True)
        assert solvic_virtual.unit.parameter(solvic.Parameter.CEC) == 1
"""

from __future__ import annotations

from typing import Iterator

import pytest

from .device import Solvic


@pytest.fixture
def solvic_virtual() -> Iterator[Solvic]:
    """A :class:`~solvic.Solvic` on the virtual unit, freshly reset (power-on
    settings and EDIDs, no faults, plugged in), closed after the test and the
    unit reset again, so that no fault or unplug outlives the test."""
    connection = Solvic(virtual=True)
    unit = connection.unit
    try:
        unit.reset()
        yield connection
    finally:
        connection.close()
        unit.reset()
