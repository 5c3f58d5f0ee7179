#include "common/crc16.h"

#include <array>
#include <cstddef>

namespace ovix::sim {
namespace {

// Sixteen bytes a step. Lane k's table says what a byte does to the register when k more
// bytes follow it, so a step's lookups wait on nothing but its own bytes: one lookup
// after another, each waiting on the last, made the CRC a fifth of a long write's time.
constexpr std::size_t kLanes = 16;
using LaneTables = std::array<std::array<std::uint16_t, 256>, kLanes>;

constexpr std::uint16_t ShiftIn(std::uint16_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>(crc >> 1 ^ 0x8408) : crc >> 1;
  return crc;
}

constexpr LaneTables MakeTables() {
  LaneTables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t crc = ShiftIn(0, static_cast<std::uint8_t>(byte));
    for (std::size_t following = 0; following < kLanes; ++following) {
      tables[following][byte] = crc;
      crc = ShiftIn(crc, 0);
    }
  }
  return tables;
}

constexpr LaneTables kTables = MakeTables();

}  // namespace

std::uint16_t Crc16(ByteView bytes) {
  std::uint16_t crc = 0xFFFF;
  for (; bytes.size() >= kLanes; bytes = bytes.subspan(kLanes)) {
    // The register enters the step as if it were part of the first two bytes.
    std::uint16_t next = kTables[kLanes - 1][(crc ^ bytes[0]) & 0xFF] ^ kTables[kLanes - 2][(crc >> 8) ^ bytes[1]];
    // -O2 leaves the loop rolled, and rolled it takes three times as long.
#pragma GCC unroll 16
    for (std::size_t lane = 2; lane < kLanes; ++lane) next ^= kTables[kLanes - 1 - lane][bytes[lane]];
    crc = next;
  }
  for (std::uint8_t byte : bytes) crc = static_cast<std::uint16_t>(crc >> 8 ^ kTables[0][(crc ^ byte) & 0xFF]);
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

}  // namespace ovix::sim
