// The 16-byte vendor command block: 0xFE, code, P1, bytes 3-13, check byte, P2.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "device/command_set.h"

namespace ovix {

inline constexpr std::uint8_t kVendorCommandMarker = 0xFE;

// The high and low byte of the CRC-16/X-25 of the data phase, XORed; 0 for no data.
std::uint8_t CheckByte(std::span<const std::uint8_t> data);

class CommandBlock {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kCheckByteIndex = 14;

  CommandBlock(Command code, std::uint8_t p1 = 0, std::uint8_t p2 = 0);

  // Bytes 3 to 13 belong to the few commands that carry more than code, P1 and P2.
  void SetByte(std::size_t index, std::uint8_t value) { bytes_.at(index) = value; }
  void SetCheckByte(std::span<const std::uint8_t> data) { bytes_[kCheckByteIndex] = CheckByte(data); }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace ovix
