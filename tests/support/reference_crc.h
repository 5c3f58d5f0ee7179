// CRC-16/X-25 worked bit by bit in the test's own way, so that checks of packages and
// check bytes lean on nothing of the library's CRC.
#pragma once

#include <cstdint>
#include <span>

namespace ovix::testing {

inline std::uint16_t ReferenceX25(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (feedback) crc ^= 0x8408;
    }
  }
  return static_cast<std::uint16_t>(~crc);
}

}  // namespace ovix::testing
