// Hex text as the library takes and gives it, checked before it goes anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::tool {

bool IsHex(std::string_view text);
// Upper-case hex of the bytes.
std::string ToHex(const std::vector<std::uint8_t>& bytes);
// The bytes of an even count of hex digits; anything else is a ToolError naming `what`.
std::vector<std::uint8_t> FromHex(std::string_view text, std::string_view what);
// `count` bytes at `offset` of a hex text, read as one big-endian number.
std::uint64_t HexNumber(std::string_view text, std::size_t offset, std::size_t count);

}  // namespace ovix::tool
