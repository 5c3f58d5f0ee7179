#include "frame/crc16.h"

#include <array>
#include <cstddef>

namespace ovix {
namespace {

// Eight bytes a step: table k gives what one byte does to the CRC when k more bytes
// follow it, so the eight lookups of a step are independent of one another. Bit by
// bit, the CRC was a quarter of a long transfer's time.
constexpr std::size_t kSlices = 8;
using SliceTables = std::array<std::array<std::uint16_t, 256>, kSlices>;

constexpr SliceTables MakeTables() {
  SliceTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    tables[0][byte] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t slice = 1; slice < kSlices; ++slice) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::uint16_t before = tables[slice - 1][byte];
      tables[slice][byte] = static_cast<std::uint16_t>(before >> 8 ^ tables[0][before & 0xFF]);
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeTables();

}  // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
  unsigned crc = 0xFFFF;
  for (; bytes.size() >= kSlices; bytes = bytes.subspan(kSlices)) {
    const unsigned first = crc ^ bytes[0];
    const unsigned second = crc >> 8 ^ bytes[1];
    crc = kTables[7][first & 0xFF] ^ kTables[6][second] ^ kTables[5][bytes[2]] ^ kTables[4][bytes[3]] ^
          kTables[3][bytes[4]] ^ kTables[2][bytes[5]] ^ kTables[1][bytes[6]] ^ kTables[0][bytes[7]];
  }
  for (std::uint8_t byte : bytes) crc = crc >> 8 ^ kTables[0][(crc ^ byte) & 0xFF];
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

}  // namespace ovix
