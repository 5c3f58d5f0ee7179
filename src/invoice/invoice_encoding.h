// The printable forms of an issued invoice's codes. Making out renders them from the
// token's fresh result and decoding renders them again from the stored record, so both
// go through these functions and a stored invoice reads exactly as it was issued. The
// text producers append, so that a decoder can build its whole output in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ovix {

// Appends the characters of the bytes of `hex` (read as HexToBytes reads it) up to the
// first zero byte.
void HexToText(std::string_view hex, std::string& text);

// Appends the bytes as one big-endian unsigned number in decimal. A non-zero `width` is
// the exact number of digits: a smaller number is padded with "0", a wider one keeps its
// last `width` digits. Width 0 gives the digits the number needs, "0" for zero.
void AppendDecimal(std::span<const std::uint8_t> bytes, std::size_t width, std::string& text);

// Appends the first two characters of `lead` (the lead byte as hex) and the number in
// `code_hex` as 2 x `units` - 2 decimal digits, or as many as it needs when `units` is
// 1. A `units` of 0 leaves no room for the lead: nothing is appended and the result is
// false.
bool FormatNumericCode(std::string_view lead, std::string_view code_hex, std::uint8_t units,
                       std::string& text);

// Four lower-case hex digits, the NibbleCheck of: the upper-case hex text of the issue
// date's bytes, that of the identity's bytes, and each of the two text fields up to its
// first zero byte.
std::string CheckDigits(std::span<const std::uint8_t> issue_date,
                        std::span<const std::uint8_t> identity,
                        std::span<const std::uint8_t> short_field,
                        std::span<const std::uint8_t> long_field);

// The character 0x30 + `kind`, "1", then the check digits: six characters that the
// cipher block takes as three bytes of hex.
std::string CipherHeader(std::uint8_t kind, std::string_view check_digits);

// Appends the 2 x `block_length` symbols of the cipher block built from `type`, the lead
// byte, the bytes of `source_hex` (half its length; an odd last digit is not used) and
// the first three bytes of `header` (missing ones are 0). A block shorter than the
// source plus its seven fixed bytes, a length of 0 included, cannot be built: nothing is
// appended and the result is false.
bool BuildCipherText(std::uint8_t type, std::string_view lead, std::string_view source_hex,
                     std::string_view header, std::uint8_t block_length, std::string& text);

}  // namespace ovix
