"""Invoices as the token issues them and as its queries give them back, cut into their
fields by the selected type's sizes."""

import datetime
from dataclasses import dataclass

from .buffers import decode
from .records import InvoiceType, hex_bytes, moment, reply_error, time_digits

_TIME_CHARACTERS = 14
# The make-out record's bytes that the library marks before sending it: an issue.
_ISSUE_MARK_AT = 138
_ISSUE_MARK = b"\x02\x00"

# Where the fields of a stored record stand in the query's text (two characters a byte).
_FLAGS_AT = 2
_KIND_AT = 4
_BODY_LENGTH_AT = 6
_ISSUE_TIME_AT = 14
_KEY_PARTS_AT = 70
_EXTENSION_LENGTH_AT = 282
_HEAD_CHARACTERS = 14
# Everything before the make-out record, which the codes follow.
_FIXED_CHARACTERS = 286
_SIGNATURE_MARKER = b"MI"
_BLANK_KIND = 2


@dataclass(frozen=True)
class IssuedInvoice:
    """An invoice just made out: its codes as the library renders them (empty when the
    type has none), and the make-out record as it went to the token."""

    type: int
    kind: int
    key: str
    key_part_1: str  # hex, as issued
    key_part_2: str
    numeric_code: str
    cipher_text: str
    issue_time: datetime.datetime
    record: bytes

    @property
    def plain(self) -> bytes:
        """The key parts and the issue time: what the numeric code is the code of."""
        return plain_of(self.key_part_1, self.key_part_2, self.issue_time)


@dataclass(frozen=True)
class StoredInvoice:
    """An invoice as the token keeps it. `state` is "issued", "voided" or "blank" (a
    number voided unused, which has no codes and no record); `signature` is the text it
    was signed with, if any."""

    type: int
    key: str
    key_part_1: str
    key_part_2: str
    issue_time: datetime.datetime
    kind: int
    state: str
    signed: bool
    uploaded: bool
    numeric_code: str
    cipher_text: str
    signature: str | None
    record: bytes

    @property
    def plain(self) -> bytes:
        return plain_of(self.key_part_1, self.key_part_2, self.issue_time)


def plain_of(key_part_1: str, key_part_2: str, issue_time: datetime.datetime) -> bytes:
    return bytes.fromhex(key_part_1 + key_part_2 + time_digits(issue_time))


def record_as_sent(record: bytes) -> bytes:
    return record[:_ISSUE_MARK_AT] + _ISSUE_MARK + record[_ISSUE_MARK_AT + len(_ISSUE_MARK) :]


def issued(sizes: InvoiceType, kind: int, record: bytes, result: bytes, operation: str) -> IssuedInvoice:
    """OX_MakeoutInvo's result: numeric code, cipher text, key parts and issue time."""
    pieces = (sizes.numeric_code_characters, sizes.cipher_characters, 2 * sizes.issued_length_1, 2 * sizes.issued_length_2)
    if len(result) != sum(pieces) + _TIME_CHARACTERS:
        raise reply_error(operation, f"{len(result)} characters where type {sizes.type} makes {sum(pieces) + _TIME_CHARACTERS}")
    text = decode(result)
    parts = []
    at = 0
    for length in pieces:
        parts.append(text[at : at + length])
        at += length
    numeric_code, cipher_text, part_1, part_2 = parts
    return IssuedInvoice(
        sizes.type,
        kind,
        sizes.key_of(part_1, part_2),
        part_1,
        part_2,
        numeric_code,
        cipher_text,
        moment(text[at:], operation),
        record_as_sent(record),
    )


def stored(sizes: InvoiceType, text: bytes, operation: str) -> list[StoredInvoice]:
    """The records of a decoded query text, one after the other, each as long as its head says."""
    found: list[StoredInvoice] = []
    at = 0
    while at < len(text):
        record = _record_at(sizes, text, at, len(found) + 1, operation)
        found.append(_stored(sizes, record, operation))
        at += len(record)
    return found


def _record_at(sizes: InvoiceType, text: bytes, at: int, index: int, operation: str) -> bytes:
    rest = text[at:]
    head = rest[:_FIXED_CHARACTERS]
    try:
        if len(head) < _FIXED_CHARACTERS:
            raise ValueError
        bytes.fromhex(head.decode("ascii"))
    except ValueError:
        raise reply_error(operation, f"record {index} is cut short or not hex") from None
    extension = int(rest[_EXTENSION_LENGTH_AT:_FIXED_CHARACTERS], 16)
    # An extension of odd length has a character more than the body length counts.
    length = _HEAD_CHARACTERS + 2 * int(rest[_BODY_LENGTH_AT:_HEAD_CHARACTERS], 16) + extension % 2
    if length > len(rest):
        raise reply_error(operation, f"record {index} claims more than the reply holds")
    codes = sizes.numeric_code_characters + sizes.cipher_characters
    blank = int(rest[_KIND_AT : _KIND_AT + 2], 16) & 0x7F == _BLANK_KIND
    if length < _FIXED_CHARACTERS + (0 if blank else codes) + extension:
        raise reply_error(operation, f"record {index} is too short for its codes and extension")
    return rest[:length]


def _stored(sizes: InvoiceType, record: bytes, operation: str) -> StoredInvoice:
    flags = int(record[_FLAGS_AT : _FLAGS_AT + 2], 16)
    kind = int(record[_KIND_AT : _KIND_AT + 2], 16) & 0x7F
    blank = kind == _BLANK_KIND
    part_1_end = _KEY_PARTS_AT + 2 * sizes.issued_length_1
    part_1 = record[_KEY_PARTS_AT:part_1_end].decode("ascii")
    part_2 = record[part_1_end : part_1_end + 2 * sizes.issued_length_2].decode("ascii")
    extension_length = int(record[_EXTENSION_LENGTH_AT:_FIXED_CHARACTERS], 16)
    extension = record[len(record) - extension_length :] if extension_length else b""
    if extension and not extension.startswith(_SIGNATURE_MARKER):
        raise reply_error(operation, "a record's extension lacks its marker")
    codes_at = len(record) - extension_length - (0 if blank else sizes.numeric_code_characters + sizes.cipher_characters)
    cipher_at = codes_at + sizes.numeric_code_characters
    return StoredInvoice(
        type=sizes.type,
        key=sizes.key_of(part_1, part_2),
        key_part_1=part_1,
        key_part_2=part_2,
        issue_time=moment(record[_ISSUE_TIME_AT : _ISSUE_TIME_AT + _TIME_CHARACTERS], operation),
        kind=kind,
        state="blank" if blank else "voided" if flags & 1 else "issued",
        signed=bool(flags & 2),
        uploaded=bool(flags & 4),
        numeric_code="" if blank else decode(record[codes_at:cipher_at]),
        cipher_text="" if blank else decode(record[cipher_at : cipher_at + sizes.cipher_characters]),
        signature=decode(extension[len(_SIGNATURE_MARKER) :]) if extension else None,
        # A blank number was never made out: what stands there is no make-out record.
        record=b"" if blank else hex_bytes(record[_FIXED_CHARACTERS:codes_at], operation),
    )
