"""The library's failures as exceptions: one class for each kind of failure that the
meanings table names, each with the result, the last error and what they mean."""

from . import meanings


def status_value(last_error: str) -> int:
    """The value of an OX_GetLastErr text: "00"; "09" and a token word; or the eight digits
    of a code with its top byte set."""
    digits = last_error if len(last_error) == 8 and not last_error.startswith("09") else last_error[2:]
    try:
        return int(digits, 16) if digits else 0
    except ValueError:
        return 0


class OvixError(Exception):
    """A call the library failed: its result code (-1 to -4), the last error as
    OX_GetLastErr gives it (e.g. "0963c2"), and what they mean. `status` is the last
    error's value; after -2 and -3, which are decided before anything is sent, it is an
    older call's."""

    def __init__(self, result: int, last_error: str, meaning: str, operation: str = "") -> None:
        super().__init__(result, last_error, meaning, operation)
        self.result = result
        self.last_error = last_error
        self.meaning = meaning
        self.operation = operation
        self.status = status_value(last_error)

    def __str__(self) -> str:
        failed = f"{self.operation} failed: " if self.operation else ""
        return f"{failed}result {self.result}, last error {self.last_error}: {self.meaning}"


class TokenNotFound(OvixError):
    """No token was found, none is open, or the exchange with it failed (it is gone or did
    not answer)."""


class BadArgument(OvixError, ValueError):
    """An argument is missing or has the wrong length or form (result -3)."""


class TokenRefused(OvixError):
    """The token refused the command with a status word (`status`)."""


class PinRefused(OvixError):
    """The token refused a PIN: `tries_left` after a wrong PIN (63Cx), `blocked` when the
    PIN is blocked (6983)."""

    @property
    def tries_left(self) -> int | None:
        return self.status & 0x0F if self.status & 0xFFF0 == 0x63C0 else None

    @property
    def blocked(self) -> bool:
        return self.status == 0x6983


class ProxyError(OvixError):
    """A request to the service proxy failed (result -4): `number` is the transport code
    (8000xxxx, 8001xxxx, 8002xxxx) or the service's error number."""

    @property
    def number(self) -> int:
        return self.status


_BY_CLASS: dict[str, type[OvixError]] = {
    "no-token": TokenNotFound,
    "argument": BadArgument,
    "pin": PinRefused,
    # Another authentication the token refused (6300) is a refusal like any other, though
    # ovix's exit status puts it with the PIN's.
    "authentication": TokenRefused,
    "refused": TokenRefused,
    "proxy": ProxyError,
    "failure": OvixError,
}


def error_for(result: int, last_error: str, operation: str = "") -> OvixError:
    """The exception for a failed call, of the class the meanings table gives it; whatever
    the proxy answered after -4 is a ProxyError."""
    kind, meaning = meanings.classify(result, status_value(last_error))
    error_class = _BY_CLASS["proxy" if meanings.status_source(result) == "proxy" else kind]
    return error_class(result, last_error, meaning, operation)
