"""The tax service proxy: the disk state it keeps, the authentications between it and the
token, its encryption, and the scan codes it checks."""

import datetime
from typing import TYPE_CHECKING

from .buffers import decode, encode, hex_of, reply_room, writable
from .library import argument_error, byte_argument, c_text
from .records import date_digits, hex_bytes

if TYPE_CHECKING:
    from .library import Library

# The rooms that the header gives the proxy's answers.
_ANSWER_ROOM = 1024
_SCAN_ANSWER_ROOM = 2305
_MASK_BYTES = 16


class Proxy:
    """The proxy at `host` (IPv4, dotted), `port` and `path`. The library keeps one proxy
    address for the process: each call points it here first when another Proxy moved it
    (OX_SetAddr). The token flows that go through a proxy (write modes 1 and 3,
    Token.unlock_pin) use the address set last."""

    def __init__(self, library: "Library", host: str, port: int, path: str = "/") -> None:
        if not 0 < port < 1 << 16:
            raise argument_error("OX_SetAddr", f"port {port} is not 1 to 65535")
        for text, what in ((host, "the address"), (path, "the path")):
            c_text(encode(text), what, "OX_SetAddr")
        self.library = library
        self.address = (host, port, path)
        library.use_proxy(self.address)

    def __repr__(self) -> str:
        host, port, path = self.address
        return f"Proxy({host!r}, {port}, {path!r})"

    def state(self, disk: str) -> int:
        """The disk state (0 to 3) the proxy keeps (OX_QueryState)."""
        return int(self._answer("OX_QueryState", _ANSWER_ROOM, self._text(disk, "the disk")))

    def set_state(self, disk: str, state: int) -> int:
        """Sets the disk state the proxy keeps and gives back the new one (OX_ChangeState)."""
        byte_argument(state, "the state", "OX_ChangeState")
        return int(self._answer("OX_ChangeState", _ANSWER_ROOM, self._text(disk, "the disk"), state))

    def check(self, key_type: int = 0) -> None:
        """Has the open token authenticate the proxy with key type 0 or 1 (OX_CheckProxy)."""
        byte_argument(key_type, "the key type", "OX_CheckProxy")
        with self.library.lock:
            self.library.use_proxy(self.address)
            self.library.check("OX_CheckProxy", key_type)

    def check_disk(self) -> str:
        """Has the proxy authenticate the open token; its result (OX_CheckDisk)."""
        return self._answer("OX_CheckDisk", _ANSWER_ROOM)

    def encrypt(self, key_id: str, disk: str, data: bytes, factor: bytes = b"") -> bytes:
        """`data` encrypted by the proxy under the disk's key `key_id` (4 digits), with a
        diversification factor of 16 bytes or none (OX_DataEncrypt)."""
        return self._crypt("OX_DataEncrypt", key_id, disk, data, factor)

    def decrypt(self, key_id: str, disk: str, data: bytes, factor: bytes = b"") -> bytes:
        """`data` decrypted by the proxy (OX_DataDecrypt)."""
        return self._crypt("OX_DataDecrypt", key_id, disk, data, factor)

    def verify_numeric_code(
        self, disk: str, issue_date: datetime.date, taxpayer_id: str, tax_office: str, plain: bytes, numeric_code: str
    ) -> None:
        """Has the proxy verify a scanned numeric code against the invoice's plain bytes
        (an invoice's `plain`: its key parts and issue time); a code that does not check is
        a ProxyError (OX_VerifyJYM)."""
        self._answer(
            "OX_VerifyJYM",
            _SCAN_ANSWER_ROOM,
            *self._invoice_texts(disk, issue_date, taxpayer_id, tax_office),
            writable(hex_of(plain)),
            self._text(numeric_code, "the numeric code"),
        )

    def restore_cipher_text(
        self,
        disk: str,
        issue_date: datetime.date,
        taxpayer_id: str,
        tax_office: str,
        cipher_text: str,
        layout: bytes,
        disk_state: str = "0",
    ) -> bytes:
        """Has the proxy authenticate a scanned cipher text and gives back the invoice it
        holds, unmasked: its type, issued key lengths, key parts, issue time and kind, then
        zero bytes (OX_RestoreHYM). `layout` ends with the cipher text's length in bytes,
        the tax control code's, and one more byte."""
        answer = self._answer(
            "OX_RestoreHYM",
            _SCAN_ANSWER_ROOM,
            *self._invoice_texts(disk, issue_date, taxpayer_id, tax_office),
            self._text(cipher_text, "the cipher text"),
            writable(hex_of(layout)),
            self._text(disk_state, "the disk state"),
        )
        return hex_bytes(answer.encode("ascii", "replace"), "OX_RestoreHYM")[_MASK_BYTES:]

    def disconnect(self) -> None:
        """Closes the connection to the proxy and clears the last error (OX_DisconnectProxy)."""
        self.library.call("OX_DisconnectProxy")

    def _crypt(self, name: str, key_id: str, disk: str, data: bytes, factor: bytes) -> bytes:
        data_hex = hex_of(data)
        answer = self._answer(
            name,
            2 * len(data_hex) + 64,
            self._text(key_id, "the key identifier"),
            self._text(disk, "the disk"),
            writable(data_hex),
            writable(hex_of(factor)),
        )
        return hex_bytes(answer.encode("ascii", "replace"), name)

    def _invoice_texts(self, disk: str, issue_date: datetime.date, taxpayer_id: str, tax_office: str) -> list[object]:
        return [
            self._text(disk, "the disk"),
            writable(date_digits(issue_date).encode("ascii")),
            self._text(taxpayer_id, "the taxpayer number"),
            self._text(tax_office, "the tax office"),
        ]

    @staticmethod
    def _text(text: str, what: str) -> object:
        return writable(c_text(encode(text), what, "the proxy request"))

    def _answer(self, name: str, room_size: int, *arguments: object) -> str:
        """Runs a proxy export against this proxy and gives back the text it wrote."""
        with reply_room(room_size) as room, self.library.lock:
            self.library.use_proxy(self.address)
            self.library.check(name, *arguments, room.argument)
            return decode(room.text())
