/*
 * Fills the fixed places of a command block, leaving the other bytes zero until a setter changes
 * them.
 */
#include "device/command_block.h"

#include "frame/crc16.h"

namespace ovix {

std::uint8_t CheckByte(std::span<const std::uint8_t> data) {
  std::uint16_t crc = Crc16(data);
  // A CRC of 0x1234 gives 0x12 ^ 0x34 = 0x26.
  return static_cast<std::uint8_t>((crc >> 8) ^ (crc & 0xFF));
}

CommandBlock::CommandBlock(Command code, std::uint8_t p1, std::uint8_t p2) {
  bytes_[0] = kVendorCommandMarker;
  bytes_[1] = static_cast<std::uint8_t>(code);
  bytes_[2] = p1;
  bytes_[15] = p2;
}

}  // namespace ovix
