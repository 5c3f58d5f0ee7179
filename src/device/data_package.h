// The description of a secure command's data: marker, the carried command's header
// record, the data length and CRC-16 values over the header and every 512-byte chunk,
// filled to a multiple of 512 bytes. The data itself travels after the package.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ovix {

inline constexpr std::size_t kPackageHeaderLength = 15;
inline constexpr std::uint8_t kPackageMarkerEnd = 0x56;

// Bytes 1 to 15 of the carried command's block: type (its code), P1, bytes 3 to 13,
// a zero in place of the check byte, P2.
using PackageHeader = std::array<std::uint8_t, kPackageHeaderLength>;

// `marker_end` is the seventh marker byte; some proxy-backed packages set their own.
std::vector<std::uint8_t> BuildDataPackage(const PackageHeader& header,
                                           std::span<const std::uint8_t> data,
                                           std::uint8_t marker_end = kPackageMarkerEnd);

}  // namespace ovix
