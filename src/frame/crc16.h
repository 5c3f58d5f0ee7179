// CRC-16/X-25: reflected polynomial 0x8408, initial value 0xFFFF, final XOR 0xFFFF.
// It protects command data, data packages, invoice check digits and scan codes.
#pragma once

#include <cstdint>
#include <span>

namespace ovix {

std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

}  // namespace ovix
