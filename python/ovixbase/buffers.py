"""Texts and buffers as they cross into the library and back. Texts are GBK, the
encoding the library speaks to the proxy; bytes that are not GBK survive a round trip as
surrogate escapes rather than being lost."""

import ctypes
import mmap
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

ENCODING = "gbk"
_ERRORS = "surrogateescape"

# Above this a reply's room is mapped rather than allocated: the exports that fill one
# state the most it can take (up to 1 310 982 145 characters), and a mapping costs memory
# only for the pages the reply writes.
_MAPPED_FROM = 1 << 20


def encode(text: str) -> bytes:
    return text.encode(ENCODING, _ERRORS)


def decode(data: bytes) -> str:
    return data.decode(ENCODING, _ERRORS)


def hex_of(data: bytes) -> bytes:
    return data.hex().upper().encode("ascii")


def writable(data: bytes) -> Any:
    """A NUL-terminated copy for a `char *` argument, which the library may write to."""
    return ctypes.create_string_buffer(data)


class _Room:
    def __init__(self, size: int) -> None:
        self._mapping: mmap.mmap | None = None
        if size < _MAPPED_FROM:
            self.argument: Any = ctypes.create_string_buffer(size)
            return
        flags = mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | getattr(mmap, "MAP_NORESERVE", 0)
        self._mapping = mmap.mmap(-1, size, flags=flags)
        self.argument = (ctypes.c_char * size).from_buffer(self._mapping)

    def text(self) -> bytes:
        """What the export wrote: its characters before the first NUL."""
        if self._mapping is None:
            return bytes(self.argument.value)
        end = self._mapping.find(b"\0")
        return self._mapping[: end if end >= 0 else len(self._mapping)]

    def close(self) -> None:
        if self._mapping is not None:
            del self.argument
            self._mapping.close()


@contextmanager
def reply_room(size: int) -> Iterator[_Room]:
    """`size` characters of NULs for an export to write its text into (`.argument`)."""
    room = _Room(size)
    try:
        yield room
    finally:
        room.close()
