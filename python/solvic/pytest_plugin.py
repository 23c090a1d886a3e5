"""The pytest plugin of the package (registered through the ``pytest11`` entry point).

Its fixture ``solvic_virtual`` lets a test suite run without hardware::

    def test_cec(solvic_virtual):
        solvic_virtual.set_cec(True)
        assert solvic_virtual.unit.parameter(solvic.Parameter.CEC) == 1

and ``solvic_replay`` turns a capture (docs/capture.md) into a test: the
virtual unit answers from it, and the test makes the calls it was recorded
with::

    def test_user_report(solvic_replay):
        unit = solvic_replay("tests/captures/late-answer.jsonl")
        with pytest.raises(solvic.SolvicError):
            unit.status()
        assert unit.unit.replay_outcome.kind == 0
"""

from __future__ import annotations

import os
from typing import Callable, Iterator, List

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


@pytest.fixture
def solvic_replay() -> Iterator[Callable[..., Solvic]]:
    """A factory ``solvic_replay(path, paced=False)``: a :class:`~solvic.Solvic`
    on the virtual unit answering from the capture at ``path``, as fast as
    asked unless ``paced`` (ValueError when the capture cannot be read, with
    its line). One at a time; after the test it is closed, the unit answers
    from its model again and is reset."""
    made: List[Solvic] = []

    def replay(path: "os.PathLike[str] | str", paced: bool = False) -> Solvic:
        while made:
            made.pop().close()
        connection = Solvic(virtual=True)
        made.append(connection)
        connection.unit.replay(os.fspath(path), paced)
        return connection

    try:
        yield replay
    finally:
        for connection in made:
            unit = connection.unit
            connection.close()
            unit.replay(None)
            unit.reset()
