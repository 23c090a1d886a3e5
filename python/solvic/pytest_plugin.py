"""The pytest plugin of the package (registered through the ``pytest11`` entry point).

Its fixture ``solvic_virtual`` lets a test suite run without hardware::

    def test_cec(solvic_virtual):
        solvic_virtual.set_cec(True)
        assert solvic_virtual.unit.parameter(solvic.Parameter.CEC) == 1

and ``solvic_replay`` turns a capture (docs/capture.md) into a test: the
virtual unit answers from it, and the test makes the calls it was recorded
with::

    def test_the_refusal_of_a_users_unit(solvic_replay):
        unit = solvic_replay("tests/captures/refused-cec.jsonl")
        with pytest.raises(solvic.SolvicError) as raised:
            unit.set_cec(True)                 # the calls it was recorded with
        assert raised.value.failure is solvic.Failure.REFUSED

A test that makes fewer calls than the capture holds, or others, fails when
it ends: the capture must replay to its last operation.
"""

from __future__ import annotations

import os
from typing import Callable, Iterator, List, Tuple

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
    """A factory ``solvic_replay(path, paced=False, strict=True,
    match="strict")``: a :class:`~solvic.Solvic` on the virtual unit answering
    from the capture at ``path``, as fast as asked unless ``paced``
    (ValueError when the capture cannot be read, with its line), matching
    every bridge operation, or with ``match="requests"`` the frames and
    answers alone (docs/capture.md). One at a time; after the test it is
    closed, and the test fails unless the replay matched the capture to its
    last operation (not ``strict``: a test that checks a mismatch itself);
    then the unit answers from its model again and is reset."""
    made: List[Tuple[Solvic, bool]] = []  # each with whether it must end matched

    def replay(path: "os.PathLike[str] | str", paced: bool = False, strict: bool = True,
               match: str = "strict") -> Solvic:
        if match not in ("strict", "requests"):
            raise ValueError(f'match is "strict" or "requests", not {match!r}')
        while made:
            finish(*made.pop())
        connection = Solvic(virtual=True)
        made.append((connection, False))
        # The drop-in reads how to match as the replay starts.
        before = os.environ.get("SOLVIC_VIRTUAL_REPLAY_MATCH")
        os.environ["SOLVIC_VIRTUAL_REPLAY_MATCH"] = match
        try:
            connection.unit.replay(os.fspath(path), paced)
        finally:
            if before is None:
                del os.environ["SOLVIC_VIRTUAL_REPLAY_MATCH"]
            else:
                os.environ["SOLVIC_VIRTUAL_REPLAY_MATCH"] = before
        made[-1] = (connection, strict)
        return connection

    unfinished: List[str] = []

    def finish(connection: Solvic, strict: bool) -> None:
        unit = connection.unit
        connection.close()
        outcome = unit.replay_outcome
        if strict and outcome.kind != 0:
            unfinished.append(outcome.text.strip())
        unit.replay(None)
        unit.reset()

    try:
        yield replay
    finally:
        while made:
            finish(*made.pop())
    # A test that made fewer calls than were recorded, or others, passes no
    # more than the tool's --replay does.
    if unfinished:
        pytest.fail("the replay did not match the capture to its end: " + "; ".join(unfinished),
                    pytrace=False)
