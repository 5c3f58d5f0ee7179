// The one-digit check that travels with an invoice's plain text: short enough to print,
// and any single changed character changes the CRC it is folded from.
#pragma once

#include <cstdint>
#include <span>

namespace ovix {

// The XOR of the four nibbles of the bytes' Crc16: 0 to 15.
std::uint8_t NibbleCheck(std::span<const std::uint8_t> bytes);

}  // namespace ovix
