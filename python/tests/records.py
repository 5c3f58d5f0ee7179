"""Make-out records as a client builds them: 140 bytes with the two text fields and the
lead byte of the scan codes set."""

SHORT_TEXT_AT = 20
LONG_TEXT_AT = 32
LEAD_BYTE_AT = 124


def makeout_record(short_text: bytes, long_text: bytes = b"OVIX SELLER", lead_byte: int = 0x04) -> bytes:
    record = bytearray(index * 7 + 1 & 0xFF for index in range(140))
    record[SHORT_TEXT_AT:LONG_TEXT_AT] = short_text[:12].ljust(12, b"\0")
    record[LONG_TEXT_AT : LONG_TEXT_AT + 20] = long_text[:20].ljust(20, b"\0")
    record[LEAD_BYTE_AT] = lead_byte
    return bytes(record)
