"""OvixBase from Python: the tax token library's every export (`Library().raw`) and the
flows a client runs on them, with texts as str, bytes as bytes and failures as
exceptions that say what happened."""

from .errors import BadArgument, OvixError, PinRefused, ProxyError, TokenNotFound, TokenRefused
from .invoices import IssuedInvoice, StoredInvoice
from .library import Library
from .proxy import Proxy
from .records import InvoiceType, Section, Status, TypeSummary
from .token import Token

__all__ = [
    "BadArgument",
    "InvoiceType",
    "IssuedInvoice",
    "Library",
    "OvixError",
    "PinRefused",
    "Proxy",
    "ProxyError",
    "Section",
    "Status",
    "StoredInvoice",
    "Token",
    "TokenNotFound",
    "TokenRefused",
    "TypeSummary",
]
