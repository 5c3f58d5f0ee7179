// Bytes as hexadecimal text, the form in which they cross the library's interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

// (digits + 1) / 2 bytes, high nibble first. Nothing is validated: "0"-"9" count 0-9 and
// any other character the low four bits of its code minus 55, so both letter cases of
// A-F work. A missing last digit counts as 0.
std::vector<std::uint8_t> HexToBytes(std::string_view digits);

// The same bytes written to the front of `bytes`, which has room for them.
void HexToBytes(std::string_view digits, std::span<std::uint8_t> bytes);

// The big-endian number the digits spell, each read as HexToBytes reads it; past sixteen
// digits the first ones fall off the top.
std::uint64_t HexNumber(std::string_view digits);

// Two upper-case digits per byte.
std::string BytesToHex(std::span<const std::uint8_t> bytes);

void AppendHex(std::span<const std::uint8_t> bytes, std::string& text);

// The digits written from `digits` on, which has room for two per byte; returns their end.
char* WriteHex(std::span<const std::uint8_t> bytes, char* digits);

}  // namespace ovix
