/*
 * Builds the package that announces a secure command's data: a 28-byte front, one CRC for each
 * chunk of data in order, then fill. The order of the appends matters, since the header CRC covers
 * whatever is in the package when it is computed.
 */
#include "device/data_package.h"

#include <algorithm>

#include "frame/crc16.h"

namespace ovix {
namespace {

constexpr std::size_t kChunkLength = 512;
constexpr std::uint8_t kFill = 0x5A;
constexpr std::array<std::uint8_t, 6> kMarkerStart = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55};  // "PQRSTU"

// 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
std::size_t RoundUpToChunk(std::size_t length) {
  return (length + kChunkLength - 1) / kChunkLength * kChunkLength;
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

}  // namespace

std::vector<std::uint8_t> BuildDataPackage(const PackageHeader& header,
                                           std::span<const std::uint8_t> data,
                                           std::uint8_t marker_end) {
  constexpr std::size_t kFixedLength = 28;  // marker, header, length, header CRC
  const std::size_t chunks = (data.size() + kChunkLength - 1) / kChunkLength;
  std::vector<std::uint8_t> package;
  package.reserve(RoundUpToChunk(kFixedLength + 2 * chunks));
  package.insert(package.end(), kMarkerStart.begin(), kMarkerStart.end());
  package.push_back(marker_end);
  package.insert(package.end(), header.begin(), header.end());
  AppendBigEndian(package, static_cast<std::uint32_t>(data.size()), 4);
  // Covers the 26 bytes so far: 7 of marker, 15 of header, 4 of length.
  AppendBigEndian(package, Crc16(package), 2);
  for (std::size_t offset = 0; offset < data.size(); offset += kChunkLength) {
    // The last chunk may be short: 1300 bytes give CRCs over 512, 512 and 276 bytes. Empty data
    // adds none.
    AppendBigEndian(package, Crc16(data.subspan(offset, std::min(kChunkLength, data.size() - offset))), 2);
  }
  package.resize(RoundUpToChunk(package.size()), kFill);
  return package;
}

}  // namespace ovix
