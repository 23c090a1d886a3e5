"""Captures from Python: Solvic(record=...) records, the solvic_replay
fixture replays, and what a program saw live it sees again in the replay,
failures included (their kinds and texts)."""

from __future__ import annotations

import json
import subprocess
import sys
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


def test_a_recording_with_with_replays_without_it_by_requests(tmp_path: Path,
                                                              solvic_replay) -> None:
    capture = tmp_path / "held.jsonl"
    with solvic.Solvic(virtual=True, record=capture) as live:
        live.unit.reset()
        seen = (live.version(), live.set_cec(True))
    replayed = solvic_replay(capture, match="requests")
    assert (replayed.version(), replayed.set_cec(True)) == seen
    with pytest.raises(ValueError, match="strict"):
        solvic_replay(capture, match="loose")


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


REPO = Path(__file__).resolve().parents[2]


def _example(text: str) -> str:
    """The first example in ``text`` that replays a capture: its test function."""
    start = text.rindex("def test_", 0, text.index("(solvic_replay):"))
    lines = text[start:].splitlines()
    indent = len(lines[0]) - len(lines[0].lstrip())
    body = [lines[0]]
    for line in lines[1:]:
        if not line.strip() or line.startswith("```") or len(line) - len(line.lstrip()) <= indent:
            break
        body.append(line)
    return "\n".join(line[indent:] for line in body) + "\n"


def test_the_documented_replays_run_and_a_replay_left_unfinished_fails(tmp_path: Path) -> None:
    # Two calls recorded, one replayed: the test fails as it ends, naming the
    # call it did not make; not strict, it is left to the test.
    two = tmp_path / "two.jsonl"
    live = solvic.Solvic(virtual=True, record=two)
    live.unit.reset()
    live.set_cec(True)
    live.set_logo_led(True)
    live.close()
    examples = {
        "readme": (REPO / "python" / "README.md").read_text(),
        "capture_md": (REPO / "docs" / "capture.md").read_text(),
        "plugin": (REPO / "python" / "solvic" / "pytest_plugin.py").read_text(),
    }
    suite = tmp_path / "test_documented.py"
    code = "import pytest\nimport solvic\n\n"
    for name, text in examples.items():
        code += _example(text).replace("def test_", f"def test_{name}_", 1) + "\n"
    code += (
        "def test_one_of_two_calls(solvic_replay):\n"
        f"    solvic_replay({str(two)!r}).set_cec(True)\n\n"
        "def test_one_of_two_calls_left_to_the_test(solvic_replay):\n"
        f"    unit = solvic_replay({str(two)!r}, strict=False)\n"
        "    unit.set_cec(True)\n"
        "    assert unit.unit.replay_outcome.kind == 4\n"
    )
    suite.write_text(code)
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                          str(suite)], cwd=REPO, capture_output=True, text=True, timeout=120)
    # pytest counts a test that fails at teardown as passed and in error.
    assert "5 passed, 1 error" in run.stdout, run.stdout + run.stderr
    assert "ERROR at teardown of test_one_of_two_calls " in run.stdout
    assert "the replay did not match the capture to its end" in run.stdout
    assert "operations the program did not make" in run.stdout
