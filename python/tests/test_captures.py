"""Captures from Python: Solvic(record=...) records, the solvic_replay
fixture replays, and what a program saw live it sees again in the replay,
failures included (their kinds and texts)."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any, Callable, List, Tuple

import pytest

import solvic
from solvic import AnswerFault, Failure


def tour(unit: solvic.Solvic) -> List[Any]:
    """A short tour of the unit: what each call gave."""
    return [unit.version(), unit.status(), unit.edid_tx(0), unit.set_cec(True), unit.status()]


def outcome(call: Callable[[], Any]) -> Tuple[Any, ...]:
    """What a call gave, or the failure it raised."""
    try:
        return ("returned", call())
    except solvic.SolvicError as error:
        return ("raised", error.operation, error.failure, error.text)


def test_a_recorded_tour_replays_to_the_same_results(tmp_path: Path, solvic_replay) -> None:
    capture = tmp_path / "tour.jsonl"
    with solvic.Solvic(virtual=True, record=capture) as live:
        live.unit.reset()
        seen = tour(live)
    header = json.loads(capture.read_text().splitlines()[0])
    assert header["format"] == "solvic-capture"
    replayed = solvic_replay(capture)
    with replayed:
        assert tour(replayed) == seen
    assert replayed.unit.replay_outcome == (0, "", 0)


def _refused(unit: solvic.Solvic) -> Callable[[], Any]:
    unit.unit.fault_answer(0, AnswerFault.WRONG_ECHO)
    return lambda: unit.set_cec(True)


def _unplugged_while_held(unit: solvic.Solvic) -> Callable[[], Any]:
    unit.usb_open()
    unit.version()
    unit.unit.unplug_at_request(0)
    return lambda: unit.set_cec(True)


def _window_closes(unit: solvic.Solvic) -> Callable[[], Any]:
    unit.unit.fault_answer(0, AnswerFault.NO_ANSWER)
    return unit.version


# How the live run fails, and the failure that the replay must repeat. The
# closing window is the one slow case: 4 s live and 4 s again in the replay,
# where the library's own clock ends the wait.
FAILURES = [
    ("refused setting", _refused, Failure.REFUSED),
    ("unplug while held", _unplugged_while_held, Failure.WRITE),
    ("answer window closes", _window_closes, Failure.NO_ANSWER),
]  # fmt: skip


@pytest.mark.parametrize("arrange, failure", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_a_recorded_failure_replays_as_the_same_failure(tmp_path: Path, solvic_replay, arrange,
                                                        failure) -> None:
    capture = tmp_path / "failure.jsonl"
    live = solvic.Solvic(virtual=True, record=capture)
    try:
        live.unit.reset()
        seen = outcome(arrange(live))
        live.usb_close()
    finally:
        unit = live.unit
        live.close()
        unit.reset()
    assert seen[0] == "raised" and seen[2] is failure, seen

    replayed = solvic_replay(capture)
    if arrange is _unplugged_while_held:
        replayed.usb_open()
        replayed.version()
        again = outcome(lambda: replayed.set_cec(True))
    else:
        again = outcome(replayed.version if failure is Failure.NO_ANSWER else
                        lambda: replayed.set_cec(True))
    replayed.usb_close()
    assert again == seen
    assert replayed.unit.replay_outcome.kind == 0


def test_a_capture_that_cannot_be_read_says_its_line(tmp_path: Path, solvic_replay) -> None:
    capture = tmp_path / "broken.jsonl"
    capture.write_text('{"format":"solvic-capture","version":1}\n')
    with pytest.raises(ValueError, match=r"broken.jsonl:1: the field \"library\" is missing"):
        solvic_replay(capture)


def test_recording_to_a_file_that_cannot_be_made_raises(tmp_path: Path) -> None:
    with pytest.raises(solvic.SolvicError) as raised:
        solvic.Solvic(virtual=True, record=tmp_path / "no" / "such" / "dir.jsonl")
    assert raised.value.failure is Failure.ARGUMENT and "dir.jsonl" in raised.value.text
