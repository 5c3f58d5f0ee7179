"""What the token's replies hold, cut into fields: its status bits, its summary, its
invoice types and sections. A reply of another shape is an OvixError that says so."""

import datetime
from dataclasses import dataclass

from . import meanings
from .errors import OvixError

# The status bits as ovix-sim defines them; a token may set more, named bit_N.
_STATUS_BIT_NAMES = (
    "pin_checked",
    "pin_blocked",
    "type_selected",
    "external_authentication",
    "result_pending",
    "no_numbers_left",
    "awaiting_upload",
)
_CHECK_FAILED = 0xF103


def reply_error(operation: str, problem: str) -> OvixError:
    """A reply that the library passed (result 0) but that lacks the shape its fields need."""
    row = meanings.find("token", _CHECK_FAILED)
    meaning = row.text if row is not None else "the reply failed its check"
    return OvixError(0, "", f"{meaning}: {problem}", operation)


def hex_bytes(text: bytes, operation: str) -> bytes:
    try:
        return bytes.fromhex(text.decode("ascii"))
    except ValueError:
        raise reply_error(operation, f"not hex of whole bytes: {text[:64]!r}") from None


def number(data: bytes, at: int, size: int) -> int:
    return int.from_bytes(data[at : at + size], "big")


def date_digits(day: datetime.date) -> str:
    """YYYYMMDD, as requests carry dates (strftime leaves years before 1000 short)."""
    return f"{day.year:04d}{day.month:02d}{day.day:02d}"


def time_digits(when: datetime.datetime) -> str:
    """YYYYMMDDhhmmss."""
    return f"{date_digits(when)}{when.hour:02d}{when.minute:02d}{when.second:02d}"


def moment(digits: bytes | str, operation: str) -> datetime.datetime:
    """YYYYMMDDhhmmss, as the token's clock and issue times read."""
    text = digits.decode("ascii", "replace") if isinstance(digits, bytes) else digits
    try:
        if len(text) != 14 or not text.isdigit():
            raise ValueError
        return datetime.datetime.strptime(text, "%Y%m%d%H%M%S")
    except ValueError:
        raise reply_error(operation, f"{text!r} is not a time YYYYMMDDhhmmss") from None


@dataclass(frozen=True)
class Status:
    """The token's 16 status bits, and the names of those set."""

    bits: int

    @property
    def names(self) -> frozenset[str]:
        return frozenset(
            _STATUS_BIT_NAMES[bit] if bit < len(_STATUS_BIT_NAMES) else f"bit_{bit}"
            for bit in range(16)
            if self.bits >> bit & 1
        )


@dataclass(frozen=True)
class TypeSummary:
    type: int
    issued: int  # every number used, voided and blank ones included
    voided: int
    numbers_left: int
    stock: int


def summaries(data: bytes, operation: str) -> list[TypeSummary]:
    """A count, then 17 bytes a type."""
    entry = 17
    if not data or len(data) != 1 + data[0] * entry:
        raise reply_error(operation, f"{len(data)} bytes are not a count and its entries of {entry}")
    return [
        TypeSummary(data[at], number(data, at + 1, 4), number(data, at + 5, 4), number(data, at + 9, 4), number(data, at + 13, 4))
        for at in range(1, len(data), entry)
    ]


def type_numbers(data: bytes, operation: str) -> list[int]:
    """A count, then each type's number and its numbers left (4 bytes)."""
    entry = 5
    if not data or len(data) != 1 + data[0] * entry:
        raise reply_error(operation, f"{len(data)} bytes are not a count and its entries of {entry}")
    return [data[at] for at in range(1, len(data), entry)]


@dataclass(frozen=True)
class InvoiceType:
    """An invoice type's sizes, as its type record sets them when it is selected."""

    type: int
    key_length_1: int
    issued_length_1: int
    key_length_2: int
    issued_length_2: int
    numeric_code_units: int
    numeric_code_length: int
    cipher_block_length: int
    cipher_source_length: int
    record: bytes

    @property
    def key_length(self) -> int:
        return self.key_length_1 + self.key_length_2

    @property
    def issued_length(self) -> int:
        return self.issued_length_1 + self.issued_length_2

    @property
    def numeric_code_characters(self) -> int:
        """Characters of a rendered numeric code; 0 when the type has none."""
        return 2 * self.numeric_code_units if self.numeric_code_length else 0

    @property
    def cipher_characters(self) -> int:
        """Characters of a rendered cipher text; 0 when the type has none."""
        return 2 * self.cipher_block_length if self.cipher_source_length else 0

    def key_of(self, part_1: str, part_2: str) -> str:
        """An invoice's key as requests name it, from its key parts as issued (hex)."""
        return part_1[: 2 * self.key_length_1] + part_2[: 2 * self.key_length_2]


def invoice_type(type_number: int, record: bytes) -> InvoiceType:
    """The sizes in a type record: entries of 4 bytes after its 6-byte head (as many as its
    length says, within the first 30), each a tag and two sizes."""
    sizes = {0x00: (0, 0), 0x01: (0, 0), 0xFE: (0, 0), 0xFF: (0, 0)}
    entries = number(record, 1, 2) // 4 if len(record) >= 3 else 0
    kept = min(len(record), 126)
    for at in range(6, 6 + 4 * entries, 4):
        if at + 4 > kept:
            break
        if record[at] in sizes:
            sizes[record[at]] = (record[at + 1], record[at + 2])
    return InvoiceType(
        type_number, *sizes[0x00], *sizes[0x01], *sizes[0xFE], *sizes[0xFF], record=record
    )


@dataclass(frozen=True)
class Section:
    """A stretch of invoice numbers the token holds."""

    type: int
    code: str  # hex, as keys name it
    first_number: str
    count: int
    used: int


def sections(data: bytes, types: dict[int, InvoiceType], operation: str) -> list[Section]:
    """Each section: its type, code (K1 bytes), first number (K2), count and used count (4 each)."""
    found: list[Section] = []
    at = 0
    while at < len(data):
        sizes = types.get(data[at])
        if sizes is None:
            raise reply_error(operation, f"a section of type {data[at]}, whose sizes are not known: select it first")
        code_end = at + 1 + sizes.key_length_1
        number_end = code_end + sizes.key_length_2
        end = number_end + 8
        if end > len(data):
            raise reply_error(operation, "a section cut short")
        found.append(
            Section(
                sizes.type,
                data[at + 1 : code_end].hex().upper(),
                data[code_end:number_end].hex().upper(),
                number(data, number_end, 4),
                number(data, number_end + 4, 4),
            )
        )
        at = end
    return found
