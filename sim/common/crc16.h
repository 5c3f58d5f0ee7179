// CRC-16/X-25, the checksum of command blocks, packages and invoice codes. The simulator
// keeps its own so that it checks the library rather than agreeing with it.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace ovix::sim {

std::uint16_t Crc16(ByteView bytes);

// The command block's check byte: the CRC's two bytes folded into one.
inline std::uint8_t CheckByte(ByteView data) {
  if (data.empty()) return 0;
  std::uint16_t crc = Crc16(data);
  return static_cast<std::uint8_t>((crc >> 8) ^ (crc & 0xFF));
}

}  // namespace ovix::sim
