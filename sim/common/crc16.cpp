#include "common/crc16.h"

#include <array>

namespace ovix::sim {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    std::uint16_t crc = static_cast<std::uint16_t>(value);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>(crc >> 1 ^ 0x8408) : crc >> 1;
    table[value] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

std::uint16_t Crc16(ByteView bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t byte : bytes) crc = static_cast<std::uint16_t>(crc >> 8 ^ kTable[(crc ^ byte) & 0xFF]);
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

}  // namespace ovix::sim
