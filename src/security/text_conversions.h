// The text and number conversions callers use to prepare and read the library's texts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ovix {

// Fills all of `out` with the lower-case hex form of `text`, continued with "2020..."
// (hex blanks) when the text is short and cut where `out` ends when it is long. The
// width is the caller's to choose, so nothing of that size is built on the side.
void WriteTextAsPaddedHex(std::string_view text, std::span<char> out);

// The bytes of a hex text, an odd last digit being the last byte's low nibble, with
// trailing blanks dropped; the first byte is always kept.
std::vector<std::uint8_t> HexToTrimmedBytes(std::string_view hex);

// A decimal text read the way strtoll reads it (leading white space, an optional sign,
// the digits up to the first other character; none means 0), except that a value out
// of range wraps modulo 2^64 instead of saturating.
std::uint64_t WrappingDecimalValue(std::string_view decimal);

}  // namespace ovix
