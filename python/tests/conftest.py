"""Shared fixtures of the binding's own tests. The installed package's plugin
provides ``solvic_virtual``; these record what it puts on the wire."""

from __future__ import annotations

from typing import List, Tuple

import pytest

import solvic

# The user-style suite is run by test_fixture.py in a pytest of its own.
collect_ignore = ["user_suite"]

Record = Tuple[solvic.TraceDirection, bytes, int]


@pytest.fixture
def wire(solvic_virtual: solvic.Solvic) -> List[Record]:
    """Every trace record of the test, in order."""
    records: List[Record] = []
    solvic_virtual.trace(lambda direction, data, status: records.append((direction, data, status)))
    return records


def sent(records: List[Record]) -> List[bytes]:
    """The frames written, in order."""
    return [data for direction, data, _ in records if direction == solvic.TraceDirection.SENT]


def opened(records: List[Record]) -> int:
    return sum(1 for direction, _, _ in records if direction == solvic.TraceDirection.OPENED)
