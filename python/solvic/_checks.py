"""Checks of the caller's values, made before anything reaches C.

Each returns the value as the C call takes it, or raises TypeError (wrong kind
of value) or ValueError (right kind, outside what the call accepts).
"""

from __future__ import annotations

import operator
from typing import Union

BytesLike = Union[bytes, bytearray, memoryview]


def integer(name: str, value: object, low: int, high: int) -> int:
    """An int (or IntEnum, or bool) from ``low`` to ``high``."""
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {number}")
    return number


def byte(name: str, value: object) -> int:
    """A value the unit receives as one byte: 0 to 255."""
    return integer(name, value, 0, 0xFF)


def switch(name: str, value: object) -> int:
    """A 0/1 switch: True, False, State.ON, State.OFF, 1 or 0."""
    return integer(name, value, 0, 1)


def sixteen_bits(name: str, value: object) -> int:
    """A 16-bit value, taken signed or unsigned: -32768 to 65535."""
    return integer(name, value, -0x8000, 0xFFFF)


def data(name: str, value: object) -> bytes:
    """Bytes from bytes, bytearray or memoryview (a str is refused: it has no byte form)."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{name} must be bytes, bytearray or memoryview, not {type(value).__name__}")


def sized(name: str, value: object, low: int, high: int) -> bytes:
    """Bytes whose length is from ``low`` to ``high``."""
    result = data(name, value)
    if not low <= len(result) <= high:
        wanted = f"{low}" if low == high else f"{low} to {high}"
        raise ValueError(f"{name} must be {wanted} bytes long, not {len(result)}")
    return result
