"""The library loaded, and the calls that need no token: the digest and the text
conversions. Every export runs under the Library's one lock, and a failure is read back
under the same hold, so that threads sharing a Library never see each other's errors."""

import ctypes
import os
import threading
from typing import TYPE_CHECKING, Any

from . import meanings
from .buffers import decode, encode, reply_room
from .errors import BadArgument, TokenNotFound, error_for
from .raw import RawLibrary

if TYPE_CHECKING:
    from .proxy import Proxy
    from .token import Token

DEFAULT_LIBRARY = "libovixbase.so.1"
_LAST_ERROR_ROOM = 16
_TOKEN_NOT_FOUND = 0xF101
_DIGEST_ROOM = 33
_DECIMAL_ROOM = 21
_HEX_DIGITS = 16


class Library:
    """The OvixBase library: `path`, else $OVIXBASE_LIBRARY, else libovixbase.so.1 through
    the loader. `raw` holds every export by its plain name. The library keeps one token,
    one proxy address and one last error for the whole process; the Library's lock makes
    each export call, and the reading of its error, one step for Python's threads."""

    def __init__(self, path: str | None = None) -> None:
        self.path = path or os.environ.get("OVIXBASE_LIBRARY") or DEFAULT_LIBRARY
        try:
            loaded = ctypes.CDLL(self.path)
        except OSError as error:
            raise OSError(f"cannot load the OvixBase library {self.path}: {error}") from None
        self.raw = RawLibrary(loaded)
        self.lock = threading.RLock()
        self._proxy_address: tuple[str, int, str] | None = None

    def __repr__(self) -> str:
        return f"Library({self.path!r})"

    # The calls below hold the lock around each export; a flow of several exports that
    # must not be split holds it around them all (it is reentrant).

    def call(self, name: str, *arguments: Any) -> Any:
        with self.lock:
            return getattr(self.raw, name)(*arguments)

    def check(self, name: str, *arguments: Any) -> None:
        """Runs the export and raises the OvixError of its class for any result but 0."""
        with self.lock:
            self.raise_for(getattr(self.raw, name)(*arguments), name)

    def raise_for(self, result: int, name: str) -> None:
        if result != 0:
            raise error_for(result, self.last_error(), name)

    def last_error(self) -> str:
        """OX_GetLastErr's text: "00", "09" and a token word, or a proxy code of eight digits."""
        room = ctypes.create_string_buffer(_LAST_ERROR_ROOM)
        with self.lock:
            self.raw.OX_GetLastErr(room)
        return room.value.decode("ascii", "replace")

    def open(self, application: int = 0) -> "Token":
        """Finds the token and opens `application` (OX_OpenApp); the Token closes it
        (OX_CloseApp) as a context manager or with close()."""
        from .token import Token

        byte_argument(application, "the application", "OX_OpenApp")
        with reply_room(513) as reply, self.lock:
            # A token that is not found leaves the last error alone: clear it first
            # (OX_DisconnectProxy), so that such a failure shows as one.
            self.raw.OX_DisconnectProxy()
            result = self.raw.OX_OpenApp(application, reply.argument)
            if result == -1 and self.last_error() == "00":
                raise TokenNotFound(-1, "00", token_meaning(_TOKEN_NOT_FOUND), "OX_OpenApp")
            self.raise_for(result, "OX_OpenApp")
            opened = reply.text()
        return Token(self, application, opened)

    def proxy(self, host: str, port: int, path: str = "/") -> "Proxy":
        """The service proxy at an IPv4 address, port and request path (OX_SetAddr)."""
        from .proxy import Proxy

        return Proxy(self, host, port, path)

    def use_proxy(self, address: tuple[str, int, str]) -> None:
        """Points the library at `address` unless it points there already (OX_SetAddr
        drops the connection), under the lock held by the caller's flow."""
        with self.lock:
            if self._proxy_address == address:
                return
            host, port, path = address
            self.raw.OX_SetAddr(ctypes.create_string_buffer(encode(host)), port, ctypes.create_string_buffer(encode(path)))
            self._proxy_address = address

    def md5(self, data: bytes | str) -> str:
        """The library's MD5 of a text (OX_MD5, mode 0): 32 upper-case digits. Latin letters
        are upper-cased first; a str is taken as GBK."""
        text = c_text(data if isinstance(data, bytes) else encode(data), "the text", "OX_MD5")
        with reply_room(_DIGEST_ROOM) as digest:
            self.check("OX_MD5", 0, text, digest.argument)
            return digest.text().decode("ascii")

    def md5_file(self, path: str | os.PathLike[str]) -> str:
        """The library's MD5 of a file's content up to its first zero byte (OX_MD5, mode 1)."""
        name = c_text(os.fsencode(path), "the file name", "OX_MD5")
        with reply_room(_DIGEST_ROOM) as digest:
            self.check("OX_MD5", 1, name, digest.argument)
            return digest.text().decode("ascii")

    def text_to_hex(self, text: str, width: int | None = None) -> str:
        """The GBK bytes of text as lower-case hex, continued with "20" blanks and cut to
        `width` characters (OX_Asc2Hex); twice the bytes' count by default."""
        data = c_text(encode(text), "the text", "OX_Asc2Hex")
        width = 2 * len(data) if width is None else width
        uint_argument(width, "the width", "OX_Asc2Hex")
        with reply_room(width + 1) as hex_text:
            self.call("OX_Asc2Hex", data, width, hex_text.argument)
            return hex_text.text().decode("ascii")

    def hex_to_text(self, hex_text: str) -> str:
        """The GBK text of the bytes of hex, trailing blanks dropped (OX_Hex2Asc)."""
        data = c_text(hex_text.encode("ascii", "replace"), "the hex", "OX_Hex2Asc")
        with reply_room((len(data) + 1) // 2 + 1) as text:
            last = self.call("OX_Hex2Asc", data, text.argument)
            return decode(text.text()[: last + 1])

    def int_to_hex(self, value: int, width: int = 0) -> str:
        """A signed 64-bit number as lower-case hex (two's complement when negative), padded
        with "0" to `width` (OX_Int2Hex)."""
        if not -(1 << 63) <= value < 1 << 63:
            raise argument_error("OX_Int2Hex", f"{value} does not fit 64 signed bits")
        uint_argument(width, "the width", "OX_Int2Hex")
        with reply_room(max(_HEX_DIGITS, width) + 1) as hex_text:
            self.check("OX_Int2Hex", str(value).encode("ascii"), width, hex_text.argument)
            return hex_text.text().decode("ascii")

    def hex_to_int(self, hex_text: str) -> int:
        """The value of a hex text of up to 16 significant digits (OX_Hex2Int)."""
        significant = hex_text.lstrip("0")
        if not hex_text or len(significant) > _HEX_DIGITS or any(c not in "0123456789abcdefABCDEF" for c in hex_text):
            raise argument_error("OX_Hex2Int", f"{hex_text!r} is not hex of at most 16 significant digits")
        with reply_room(_DECIMAL_ROOM) as decimal:
            if self.call("OX_Hex2Int", hex_text.encode("ascii"), decimal.argument) is None:
                raise error_for(-3, self.last_error(), "OX_Hex2Int")
            return int(decimal.text())


def token_meaning(status: int) -> str:
    row = meanings.find("token", status)
    return row.describe(status) if row is not None else f"status {status:04x}"


def argument_error(operation: str, problem: str) -> BadArgument:
    """A BadArgument found before the call: the library is not asked, and the last error
    is not read (empty)."""
    row = meanings.find("result", -3)
    meaning = row.text if row is not None else "a bad argument"
    return BadArgument(-3, "", f"{meaning}: {problem}", operation)


def c_text(data: bytes, what: str, operation: str) -> bytes:
    """A text for a C string, which would end at a NUL inside it."""
    if b"\0" in data:
        raise argument_error(operation, f"{what} holds a NUL character")
    return data


def byte_argument(value: int, what: str, operation: str) -> int:
    """The exports use an int argument's low byte only; a larger value is refused here."""
    if not 0 <= value <= 0xFF:
        raise argument_error(operation, f"{what} {value} is not 0 to 255")
    return value


def uint_argument(value: int, what: str, operation: str) -> int:
    if not 0 <= value <= 0xFFFFFFFF:
        raise argument_error(operation, f"{what} {value} is not 0 to 4294967295")
    return value
