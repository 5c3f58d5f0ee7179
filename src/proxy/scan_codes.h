// Long scan codes (the codes printed on an invoice and scanned back) and the checks on
// the texts that go with them to the proxy. A printed code carries each hex digit in
// the low four bits of its character, so nothing is read from a code before it is
// normalised to "0"-"9" and "a"-"f".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/ascii.h"

namespace ovix {

// CheckHym's result for a code whose closing checksum does not match.
inline constexpr int kScanCodeMismatch = 2;

// Leaves "0"-"9" and replaces every other character by the lower-case hex digit of its
// low four bits: 'A' and 'a' become '1', 'J' becomes 'a'.
void NormalizeScanCode(std::span<char> code);

// 0 when the last four characters of the normalised code, read as hex, are the Crc16 of
// the characters before them; kScanCodeMismatch when not; kBadArgument for an unknown
// kind or a length other than the kind's (112 for kinds 4, 7, 26 and 28, 190 for 5).
int CheckHym(std::uint8_t kind, std::string_view code);

// Pairs of hex digits as bytes, an odd-length text read as if led by "0".
std::vector<std::uint8_t> HexToBytesLeftPad(std::string_view text);

std::string BytesToLowerHex(std::span<const std::uint8_t> bytes);

// The plain text as the proxy takes it for a check code: led by the fill count f (two
// hex digits) and followed by f blocks "80", f = 15 - (byte count % 16), so that an
// even-length text becomes whole 16-byte blocks.
std::string PlainBlock(std::string_view plain);

// A restored code comes back with every byte past the first 16 masked by the byte at
// the same place in the first 16.
void UnmaskRestoredCode(std::vector<std::uint8_t>& bytes);

// Exactly 12 decimal digits.
bool IsDiskNumber(std::string_view text);

// Exactly 8 decimal digits YYYYMMDD that name a real day from the year 1 on.
bool IsInvoiceDate(std::string_view text);

// At most 20 characters, each printable ASCII or DEL (0x20 to 0x7F).
bool IsTaxpayerId(std::string_view text);

}  // namespace ovix
