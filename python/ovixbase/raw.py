"""The raw layer: every export of the library as a ctypes function with its argument and
result types, found by its symbol (the mangled one for the C++ exports) and named by its
plain name: `raw.OX_SetAddr`. Texts and bytes cross it as the header says, hex included."""

import ctypes
from typing import Any

from ._exports import SYMBOLS
from .signatures import SIGNATURES


class RawLibrary:
    def __init__(self, library: ctypes.CDLL) -> None:
        for name, symbol in SYMBOLS.items():
            try:
                function = getattr(library, symbol)
            except AttributeError:
                raise OSError(f"{library._name} has no export {symbol} ({name})") from None
            function.argtypes, function.restype = SIGNATURES[name]
            setattr(self, name, function)

    def __getattr__(self, name: str) -> Any:
        # Reached only for a name that is not an export.
        raise AttributeError(f"the library has no export {name}")
