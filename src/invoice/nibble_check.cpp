/*
 * Folds a CRC's four nibbles into one by XOR: 0x1234 gives 4.
 */
#include "invoice/nibble_check.h"

#include "frame/crc16.h"

namespace ovix {

std::uint8_t NibbleCheck(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = Crc16(bytes);
  return static_cast<std::uint8_t>((crc >> 12 ^ crc >> 8 ^ crc >> 4 ^ crc) & 0x0F);
}

}  // namespace ovix
