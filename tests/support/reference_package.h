// A one-block data package as the token expects it, built from the rules alone: the
// marker, the header record, the data length and the CRCs, filled to 512 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference_crc.h"

namespace ovix::testing {

inline std::vector<std::uint8_t> ReferencePackage(std::uint8_t marker_end, std::vector<std::uint8_t> header,
                                                  const std::vector<std::uint8_t>& data) {
  auto append_big_endian = [](std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  std::vector<std::uint8_t> package = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, marker_end};
  header.resize(15, 0);
  package.insert(package.end(), header.begin(), header.end());
  append_big_endian(package, static_cast<std::uint32_t>(data.size()), 4);
  append_big_endian(package, ReferenceX25(package), 2);
  if (!data.empty()) append_big_endian(package, ReferenceX25(data), 2);
  package.resize(512, 0x5A);
  return package;
}

}  // namespace ovix::testing
