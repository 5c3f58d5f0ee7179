"""What results and last statuses mean, from the table that ovix is built from too
(data/meanings.tsv, shipped in the package as meanings.tsv)."""

import re
from dataclasses import dataclass
from functools import cache
from importlib import resources

_ROW = re.compile(
    r"^(result|token|proxy)\t(-?[0-9]+|0x[0-9A-Fa-f]+)\t(0x[0-9A-Fa-f]+)\t"
    r"(failure|argument|pin|authentication|no-token|proxy|refused)\t([^\t\"\\]+)$"
)


@dataclass(frozen=True)
class Meaning:
    source: str  # result, token or proxy
    value: int
    mask: int  # the bits that must equal value; the rest is a count, shown as {n}
    kind: str  # the row's class: failure, argument, pin, authentication, no-token, proxy, refused
    text: str

    def matches(self, source: str, value: int) -> bool:
        if source != self.source:
            return False
        return value == self.value if source == "result" else (value & self.mask) == self.value

    def describe(self, value: int) -> str:
        return self.text.replace("{n}", str(value & ~self.mask & 0xFFFFFFFF))


def parse(text: str) -> tuple[Meaning, ...]:
    """The rows of the table; a row not of its shape is a ValueError, as it stops ovix's build."""
    rows = []
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        found = _ROW.match(line)
        if found is None:
            raise ValueError(f"meanings.tsv: a row not of the table's shape: {line}")
        source, value, mask, kind, meaning = found.groups()
        rows.append(Meaning(source, int(value, 0), int(mask, 16), kind, meaning))
    return tuple(rows)


@cache
def table() -> tuple[Meaning, ...]:
    return parse(resources.files(__package__).joinpath("meanings.tsv").read_text(encoding="utf-8"))


def find(source: str, value: int) -> Meaning | None:
    return next((row for row in table() if row.matches(source, value)), None)


def status_source(result: int) -> str:
    """Where a failed call's last status comes from: the proxy after -4, else the token or the library."""
    return "proxy" if result == -4 else "token"


def classify(result: int, status: int) -> tuple[str, str]:
    """The class of a failed call and what it means, as ovix decides them: a result the
    table names decides by itself where the status cannot say more (no token, a bad
    argument, both decided before anything is sent); otherwise the status decides, and one
    the table does not know is a refusal by the token, or a failing proxy after -4."""
    result_row = find("result", result)
    result_text = result_row.text if result_row is not None else f"result {result}"
    if result_row is not None and result_row.kind in ("no-token", "argument"):
        return result_row.kind, result_text
    status_row = find(status_source(result), status)
    if status_row is not None:
        return status_row.kind, status_row.describe(status)
    if result == -4:
        return "proxy", result_text
    return ("refused" if status != 0 else "failure"), result_text
