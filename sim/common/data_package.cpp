#include "common/data_package.h"

#include <algorithm>

#include "common/crc16.h"

namespace ovix::sim {
namespace {

constexpr std::array<std::uint8_t, 6> kMarker = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55};
constexpr std::size_t kFixedPart = 28;
constexpr std::uint8_t kFill = 0x5A;

std::size_t ChunkCount(std::uint32_t data_length) { return (std::size_t{data_length} + kPackageUnit - 1) / kPackageUnit; }

}  // namespace

std::size_t PackageLength(std::uint32_t data_length) {
  std::size_t used = kFixedPart + 2 * ChunkCount(data_length);
  return (used + kPackageUnit - 1) / kPackageUnit * kPackageUnit;
}

std::optional<PackageHeader> ReadPackage(ByteView bytes) {
  if (bytes.size() < kPackageUnit || !std::equal(kMarker.begin(), kMarker.end(), bytes.begin())) {
    return std::nullopt;
  }
  if (ReadBigEndian(bytes, 26, 2) != Crc16(bytes.first(26))) return std::nullopt;
  PackageHeader header;
  header.kind = bytes[6];
  std::copy_n(bytes.begin() + 7, header.header.size(), header.header.begin());
  header.data_length = static_cast<std::uint32_t>(ReadBigEndian(bytes, 22, 4));
  header.package_length = PackageLength(header.data_length);
  if (header.package_length > bytes.size()) return std::nullopt;
  std::size_t used = kFixedPart + 2 * ChunkCount(header.data_length);
  ByteView fill = bytes.subspan(used, header.package_length - used);
  if (!std::all_of(fill.begin(), fill.end(), [](std::uint8_t byte) { return byte == kFill; })) return std::nullopt;
  return header;
}

bool DataMatchesPackage(ByteView package, const PackageHeader& header, ByteView data) {
  if (data.size() != header.data_length) return false;
  for (std::size_t chunk = 0; chunk < ChunkCount(header.data_length); ++chunk) {
    std::size_t offset = chunk * kPackageUnit;
    ByteView part = data.subspan(offset, std::min(kPackageUnit, data.size() - offset));
    if (ReadBigEndian(package, kFixedPart + 2 * chunk, 2) != Crc16(part)) return false;
  }
  return true;
}

bool IsCarriedCommandHeader(const std::array<std::uint8_t, 15>& header) {
  constexpr std::array<std::uint8_t, 9> kCarriedCommands = {5, 8, 12, 16, 18, 26, 27, 29, 35};
  // The invoice type update alone takes parameters: the type and the removal flag.
  constexpr std::uint8_t kInvoiceTypeUpdate = 18;
  if (std::find(kCarriedCommands.begin(), kCarriedCommands.end(), header[0]) == kCarriedCommands.end()) return false;
  const std::size_t used = header[0] == kInvoiceTypeUpdate ? 3 : 1;
  return std::all_of(header.begin() + used, header.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace ovix::sim
