// Data packages: the description of a secure command's data (marker, header record,
// data length, CRCs, fill), as the token and the proxy check them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace ovix::sim {

inline constexpr std::size_t kPackageUnit = 512;

struct PackageHeader {
  std::uint8_t kind = 0;                 // the seventh marker byte
  std::array<std::uint8_t, 15> header{};  // the carried command's header record
  std::uint32_t data_length = 0;
  std::size_t package_length = 0;
};

// 28 bytes, a CRC per 512-byte chunk of the data, filled to whole units of 512.
std::size_t PackageLength(std::uint32_t data_length);

// `bytes` starts with a plain package: the marker, the header CRC, a length that fits
// `bytes`, and the fill. Nothing when any of them is wrong.
std::optional<PackageHeader> ReadPackage(ByteView bytes);
// Every chunk CRC of the package matches `data`, which has the package's data length.
bool DataMatchesPackage(ByteView package, const PackageHeader& header, ByteView data);
// The header record names a command that a package carries and leaves zero every byte
// that command does not take.
bool IsCarriedCommandHeader(const std::array<std::uint8_t, 15>& header);

}  // namespace ovix::sim
