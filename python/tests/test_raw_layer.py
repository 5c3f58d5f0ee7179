"""The raw layer: the library's 63 exports, each found by its symbol and named by its
plain name, with argument types that agree with what the C++ symbols spell out."""

import ctypes
import re

import ovixbase
from ovixbase._exports import SYMBOLS
from ovixbase.signatures import SIGNATURES
from sim_world import SOURCE_ROOT

EXPORT_LIST = SOURCE_ROOT / "tests" / "fixtures" / "exports.txt"
# How a mangled parameter list spells each ctypes argument type.
MANGLED_TYPES = {
    ctypes.POINTER(ctypes.c_char): "Pc",
    ctypes.POINTER(ctypes.c_ubyte): "Ph",
    ctypes.c_int: "i",
    ctypes.c_ubyte: "h",
    ctypes.c_ulong: "m",
}


def test_every_export_resolves_by_its_plain_name_with_its_types(lib: ovixbase.Library) -> None:
    symbols = EXPORT_LIST.read_text().split()
    assert len(symbols) == 63
    assert sorted(SYMBOLS.values()) == sorted(symbols)
    assert SIGNATURES.keys() == SYMBOLS.keys()
    for name, (argument_types, result_type) in SIGNATURES.items():
        function = getattr(lib.raw, name)
        assert (tuple(function.argtypes), function.restype) == (argument_types, result_type), name
    decimal = ctypes.create_string_buffer(21)
    assert lib.raw.OX_Hex2Int(b"00FF", decimal) == b"255"


def spelled(argument_types: tuple[object, ...]) -> str:
    """The parameter list as a mangled name spells it: each pointer type after its first
    use as the substitution of its place among them (S_, S0_, ...)."""
    spelling = ""
    pointers: list[str] = []
    for argument_type in argument_types:
        part = MANGLED_TYPES[argument_type]
        if part in pointers:
            place = pointers.index(part)
            part = "S_" if place == 0 else f"S{place - 1}_"
        elif part.startswith("P"):
            pointers.append(part)
        spelling += part
    return spelling or "v"


def test_the_types_of_the_cxx_exports_are_those_of_their_symbols() -> None:
    for name, symbol in SYMBOLS.items():
        mangled = re.fullmatch(r"_Z\d+" + name + r"(?P<parameters>\w+)", symbol)
        if mangled is not None:
            assert spelled(SIGNATURES[name][0]) == mangled["parameters"], name


def test_a_name_that_is_no_export_says_so(lib: ovixbase.Library) -> None:
    try:
        lib.raw.OX_NoSuchExport
    except AttributeError as missing:
        assert "OX_NoSuchExport" in str(missing)
    else:
        raise AssertionError("an unknown name resolved")
