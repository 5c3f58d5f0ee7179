"""An open token and the flows a client runs on it."""

import ctypes
import datetime
from types import TracebackType
from typing import TYPE_CHECKING, Any

from . import invoices, records
from .buffers import decode, encode, hex_of, reply_room
from .errors import TokenRefused
from .invoices import IssuedInvoice, StoredInvoice
from .library import argument_error, byte_argument, c_text
from .records import InvoiceType, Section, Status, TypeSummary, date_digits, hex_bytes, moment, time_digits

if TYPE_CHECKING:
    from .library import Library

_WRITE_MODES = (0, 1, 2, 3)
_ANY_DATE = "00000000"
_VOID_REQUEST_TAIL = "0" * 46  # the 23 bytes after the void time, which the token ignores
# The widest range of issue dates a query names: a token clock starts in 1970.
_FIRST_DAY = datetime.date(1970, 1, 1)
_LAST_DAY = datetime.date(9999, 12, 31)
_NO_SUCH_INVOICE = 0x6A88
_COMMON_KEY_BYTES = 12
# The rooms that the header gives the replies.
_TYPE_RECORD_ROOM = 8193
_SHORT_REPLY_ROOM = 513
_RESULT_ROOM = 2055
_LONG_READ_ROOM = 131073
_COMMON_INDEX_ROOM = 1310982145
_COMMON_ITEM_ROOM = 655491073


class Token:
    """The open token (OX_OpenApp): `disk` is its 12-digit disk number, `application` the
    application opened. Methods name the exports they run. The library holds one token
    for the whole process; the selected invoice type is this object's, for the calls that
    cut results by its sizes."""

    def __init__(self, library: "Library", application: int, open_reply: bytes) -> None:
        self.library = library
        self.application = application
        self.open_reply = hex_bytes(open_reply, "OX_OpenApp")
        self.disk = self.open_reply[:6].hex()
        self.selected: InvoiceType | None = None
        self._types: dict[int, InvoiceType] = {}
        self._open = True

    def __repr__(self) -> str:
        return f"Token(disk={self.disk!r}, application={self.application})"

    def __enter__(self) -> "Token":
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None, trace: TracebackType | None) -> None:
        self.close()

    def close(self) -> None:
        """Closes the token (OX_CloseApp); closing it again does nothing."""
        if self._open:
            self._open = False
            self.library.check("OX_CloseApp")

    # PIN

    def check_pin(self, pin: str) -> None:
        """Verifies the PIN, 1 to 8 characters (OX_CheckPIN). PinRefused tells the tries
        left, or that the PIN is blocked."""
        self.library.check("OX_CheckPIN", c_text(encode(pin), "the PIN", "OX_CheckPIN"))

    def change_pin(self, old: str, new: str) -> None:
        """Changes the PIN (OX_ModifyPIN); the old one is checked as check_pin does."""
        self.library.check(
            "OX_ModifyPIN", c_text(encode(old), "the old PIN", "OX_ModifyPIN"), c_text(encode(new), "the new PIN", "OX_ModifyPIN")
        )

    def unlock_pin(self) -> None:
        """Unlocks a blocked PIN through the proxy that Library.proxy() set last (OX_UnlockPIN)."""
        self.library.check("OX_UnlockPIN")

    # Clock, random bytes, status, summary

    def clock(self) -> datetime.datetime:
        """The token's clock (OX_GetClock)."""
        with reply_room(15) as clock:
            self.library.check("OX_GetClock", clock.argument)
            return moment(clock.text(), "OX_GetClock")

    def set_clock(self, value: datetime.datetime | bytes, mode: int = 1) -> None:
        """Sets the token's clock (OX_SetClock). Modes 1 and 3 take the time, which the
        proxy encrypts (1 runs it as a secure command, 3 under fresh random bytes); modes 0
        and 2 take the bytes prepared by the caller (a secure command, or the command's
        plain data)."""
        if mode not in _WRITE_MODES:
            raise argument_error("OX_SetClock", f"write mode {mode} is not 0 to 3")
        takes_time = mode in (1, 3)
        if takes_time != isinstance(value, datetime.datetime):
            raise argument_error("OX_SetClock", f"mode {mode} takes {'a datetime' if takes_time else 'bytes'}")
        text = time_digits(value).encode("ascii") if isinstance(value, datetime.datetime) else hex_of(value)
        self.library.check("OX_SetClock", mode, text)

    def random(self, count: int) -> bytes:
        """`count` (0 to 255) random bytes from the token (OX_GetRand)."""
        byte_argument(count, "the count", "OX_GetRand")
        with reply_room(2 * count + 1) as data:
            self.library.check("OX_GetRand", count, data.argument)
            return hex_bytes(data.text(), "OX_GetRand")

    def status(self) -> Status:
        """The token's status bits (OX_GetCurStatus)."""
        with reply_room(17) as bits:
            self.library.check("OX_GetCurStatus", bits.argument)
            text = bits.text()
        if len(text) != 16 or text.strip(b"01"):
            raise records.reply_error("OX_GetCurStatus", f"{text!r} is not 16 bits")
        return Status(int(text, 2))

    def summary(self) -> list[TypeSummary]:
        """Per invoice type: numbers issued, voided, left, and its stock (OX_QuerySummary)."""
        return records.summaries(self._read_hex("OX_QuerySummary", _SHORT_REPLY_ROOM), "OX_QuerySummary")

    # Invoice types

    def types(self) -> list[int]:
        """The invoice types the token has installed (OX_QueryInvoType)."""
        return records.type_numbers(self._read_hex("OX_QueryInvoType", _SHORT_REPLY_ROOM), "OX_QueryInvoType")

    def select_type(self, type: int) -> InvoiceType:
        """Selects an invoice type and reads its sizes (OX_SelectInvoType)."""
        byte_argument(type, "the invoice type", "OX_SelectInvoType")
        record = self._read_hex("OX_SelectInvoType", _TYPE_RECORD_ROOM, type)
        self.selected = self._types[type] = records.invoice_type(type, record)
        return self.selected

    # Invoices

    def issue(self, kind: int, record: bytes) -> IssuedInvoice:
        """Makes out an invoice of `kind` from its make-out record (at least 140 bytes) in
        the selected type (OX_MakeoutInvo)."""
        byte_argument(kind, "the kind", "OX_MakeoutInvo")
        with self.library.lock:
            sizes = self._selected("OX_MakeoutInvo")
            with reply_room(_RESULT_ROOM) as result:
                self.library.check("OX_MakeoutInvo", kind, hex_of(record), result.argument)
                return invoices.issued(sizes, kind, record, result.text(), "OX_MakeoutInvo")

    def invoices(
        self,
        type: int,
        day: datetime.date | None = None,
        first: datetime.date | None = None,
        last: datetime.date | None = None,
        key: str | None = None,
    ) -> list[StoredInvoice]:
        """The stored invoices of `type` (selecting it; OX_SelectInvoType, OX_QueryInvo,
        OX_FreeMemory): the one with `key` (issued on `day` if given; none when there is
        no such invoice), those issued on `day`, those issued from `first` to `last`
        (either open end reaching as far as dates go), or all of them."""
        if key is not None and (first or last):
            raise argument_error("OX_QueryInvo", "a key names one invoice: give no range with it")
        if day is not None and (first or last):
            raise argument_error("OX_QueryInvo", "give a day or a range, not both")
        with self.library.lock:
            sizes = self.select_type(type)
            if key is not None:
                request = self._key(key, sizes, "OX_QueryInvo") + (_ANY_DATE if day is None else date_digits(day))
                try:
                    return invoices.stored(sizes, self._query(0, request), "OX_QueryInvo")
                except TokenRefused as refused:
                    if refused.status == _NO_SUCH_INVOICE:
                        return []
                    raise
            if day is not None:
                text = self._query(33, date_digits(day))
                # The day's first and last key as issued, its count and voided count follow.
                tail = 2 * (2 * sizes.issued_length + 8)
                if len(text) < tail:
                    raise records.reply_error("OX_QueryInvo", "shorter than the range of the day that ends it")
                return invoices.stored(sizes, text[: len(text) - tail], "OX_QueryInvo")
            span = date_digits(first or _FIRST_DAY) + date_digits(last or _LAST_DAY)
            return invoices.stored(sizes, self._query(1, span), "OX_QueryInvo")

    def void(self, key: str, when: datetime.datetime | None = None) -> None:
        """Voids the issued invoice with `key` of the selected type at `when`, the token's
        clock by default (OX_GetClock, OX_BlankoutInvo)."""
        with self.library.lock:
            request = self._key(key, self._selected("OX_BlankoutInvo"), "OX_BlankoutInvo")
            moment_text = time_digits(when or self.clock())
            self.library.check("OX_BlankoutInvo", (request + moment_text + _VOID_REQUEST_TAIL).encode("ascii"))

    def void_blank(self, key: str, when: datetime.datetime | None = None) -> None:
        """Voids the selected type's next unused number, `key`, blank: it is used up and
        stored without codes (OX_GetClock, OX_BlankoutInvo)."""
        self.void(key, when)

    def sign(self, key: str, text: str, issue_date: datetime.date | None = None) -> None:
        """Signs the invoice with `key` of the selected type with `text` (OX_SignInvo, mode 1)."""
        with self.library.lock:
            request = self._key(key, self._selected("OX_SignInvo"), "OX_SignInvo")
            date = _ANY_DATE if issue_date is None else date_digits(issue_date)
            signed = c_text(encode(text), "the text", "OX_SignInvo")
            self.library.check("OX_SignInvo", 1, (request + date).encode("ascii") + signed)

    # Sections, management data, common data

    def sections(self, kind: int = 0) -> list[Section]:
        """The invoice sections (OX_QueryInvoSection): kind 0 the selected type's, 1 every
        type's, 2 the selected type's with numbers left. Each section's type must have been
        selected on this token, for its sizes."""
        data = self._read_hex("OX_QueryInvoSection", _LONG_READ_ROOM, kind)
        return records.sections(data, self._types, "OX_QueryInvoSection")

    def write_section(self, record: bytes, mode: int = 1, flag: int = 0) -> None:
        """Stores an invoice section (OX_WriteInvoSection): its record in modes 1 and 3,
        which the proxy encrypts, or the caller's prepared bytes in modes 0 and 2."""
        self._write("OX_WriteInvoSection", mode, byte_argument(flag, "the flag", "OX_WriteInvoSection"), hex_of(record))

    def delete_unused_section(self, key: str, mode: int = 1) -> None:
        """Deletes the unused section that `key`, an invoice key of the selected type,
        names (OX_DeleteUnusedInvoSection, kind 0)."""
        with self.library.lock:
            request = self._key(key, self._selected("OX_DeleteUnusedInvoSection"), "OX_DeleteUnusedInvoSection")
            self._write("OX_DeleteUnusedInvoSection", mode, 0, request.encode("ascii"))

    def delete_unused_sections(self, mode: int = 1, prepared: bytes = b"") -> None:
        """Deletes every unused section (OX_DeleteUnusedInvoSection, kind 1); modes 0 and 2
        send the caller's prepared bytes."""
        self._write("OX_DeleteUnusedInvoSection", mode, 1, hex_of(prepared))

    def management(self, selector: int) -> bytes:
        """The management data that `selector` names; 0xC0 the selected type's record
        (OX_ReadManageData)."""
        byte_argument(selector, "the selector", "OX_ReadManageData")
        return self._read_hex("OX_ReadManageData", _LONG_READ_ROOM, selector)

    def write_management(self, data: bytes, mode: int = 1) -> None:
        """Writes management data (OX_WriteManageData): a management record in modes 1 and
        3, which the proxy encrypts, or the caller's prepared bytes in modes 0 and 2."""
        self._write("OX_WriteManageData", mode, hex_of(data))

    def send_management(self, first: bytes, second: bytes = b"", mode: int = 1) -> None:
        """Sends management data (OX_SendManageData): modes 0 and 2 send `first` alone;
        modes 1 and 3 have the proxy encrypt both and send the two ciphertexts."""
        self._write("OX_SendManageData", mode, hex_of(first), hex_of(second))

    def common_data_index(self) -> dict[bytes, int]:
        """Every common data item's key (12 bytes) and content length (OX_ReadCommonDataIndex)."""
        data = self._read_hex("OX_ReadCommonDataIndex", _COMMON_INDEX_ROOM)
        entry = _COMMON_KEY_BYTES + 4
        count = records.number(data, 0, 2)
        if len(data) < 2 or len(data) != 2 + count * entry:
            raise records.reply_error("OX_ReadCommonDataIndex", f"{len(data)} bytes are not a count and its entries")
        return {
            data[at : at + _COMMON_KEY_BYTES]: records.number(data, at + _COMMON_KEY_BYTES, 4)
            for at in range(2, len(data), entry)
        }

    def common_data(self, key: bytes) -> str:
        """The text of the common data item `key`, up to its first zero byte (OX_ReadCommonData)."""
        with reply_room(_COMMON_ITEM_ROOM) as content:
            self.library.check("OX_ReadCommonData", self._item_key(key, "OX_ReadCommonData"), content.argument)
            return decode(content.text())

    def write_common_data(self, key: bytes, content: str) -> None:
        """Stores the common data item `key` with `content` (OX_WriteCommonData)."""
        if not content:
            raise argument_error("OX_WriteCommonData", "no content: delete_common_data() deletes an item")
        text = c_text(encode(content), "the content", "OX_WriteCommonData")
        self.library.check("OX_WriteCommonData", self._item_key(key, "OX_WriteCommonData") + text)

    def delete_common_data(self, key: bytes) -> None:
        """Deletes the common data item `key` (OX_WriteCommonData with no content)."""
        self.library.check("OX_WriteCommonData", self._item_key(key, "OX_WriteCommonData"))

    # The pieces the flows share

    def _selected(self, operation: str) -> InvoiceType:
        if self.selected is None:
            raise argument_error(operation, "no invoice type is selected: select_type() first")
        return self.selected

    def _read_hex(self, name: str, room_size: int, *arguments: Any) -> bytes:
        with reply_room(room_size) as room:
            self.library.check(name, *arguments, room.argument)
            return hex_bytes(room.text(), name)

    def _query(self, mode: int, request: str) -> bytes:
        """OX_QueryInvo's text, its block freed whatever happens."""
        block = ctypes.c_char_p()
        with self.library.lock:
            try:
                self.library.check("OX_QueryInvo", mode, request.encode("ascii"), 0, ctypes.byref(block))
                return block.value or b""
            finally:
                self.library.raw.OX_FreeMemory(ctypes.byref(block))

    def _write(self, name: str, mode: int, *arguments: Any) -> None:
        if mode not in _WRITE_MODES:
            raise argument_error(name, f"write mode {mode} is not 0 to 3")
        self.library.check(name, mode, *arguments)

    @staticmethod
    def _key(key: str, sizes: InvoiceType, operation: str) -> str:
        if len(key) != 2 * sizes.key_length or any(c not in "0123456789abcdefABCDEF" for c in key):
            raise argument_error(operation, f"the key {key!r} is not the {2 * sizes.key_length} hex digits of type {sizes.type}'s keys")
        return key.upper()

    @staticmethod
    def _item_key(key: bytes, operation: str) -> bytes:
        if len(key) != _COMMON_KEY_BYTES:
            raise argument_error(operation, f"an item key has {_COMMON_KEY_BYTES} bytes, not {len(key)}")
        return hex_of(key)

