"""Writes what the package is built with from the tree's own files: the table of the
library's export names from the list that the exported_symbols test checks the library
against, and a copy of the meanings table that ovix is built from too.

    python3 build_tables.py PACKAGE_DIR EXPORT_LIST MEANINGS
"""

import re
import shutil
import sys
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent
EXPORT_LIST = SOURCE_ROOT / "tests" / "fixtures" / "exports.txt"
MEANINGS = SOURCE_ROOT / "data" / "meanings.tsv"

# A C++ name starts _Z, the length of its identifier and the identifier.
_MANGLED = re.compile(r"_Z(\d+)")


def plain_name(symbol: str) -> str:
    found = _MANGLED.match(symbol)
    if found is None:
        return symbol
    start = found.end()
    return symbol[start : start + int(found.group(1))]


def export_table(export_list: Path) -> str:
    symbols = [line.strip() for line in export_list.read_text(encoding="ascii").splitlines() if line.strip()]
    names = {plain_name(symbol): symbol for symbol in symbols}
    if len(names) != len(symbols):
        raise SystemExit(f"{export_list}: two exports share a plain name")
    rows = "".join(f"    {name!r}: {symbol!r},\n" for name, symbol in sorted(names.items()))
    return (
        f"# Made from {export_list.name} by build_tables.py: edit that list instead.\n"
        "SYMBOLS: dict[str, str] = {\n" + rows + "}\n"
    )


def write_tables(package_dir: Path, export_list: Path = EXPORT_LIST, meanings: Path = MEANINGS) -> None:
    for needed in (export_list, meanings):
        if not needed.is_file():
            raise SystemExit(f"{needed} is missing: the package is built from the OvixBase source tree")
    package_dir.mkdir(parents=True, exist_ok=True)
    (package_dir / "_exports.py").write_text(export_table(export_list), encoding="ascii")
    shutil.copyfile(meanings, package_dir / "meanings.tsv")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    write_tables(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]))
