/*
 * Checks the package that describes a data transfer byte by byte: a 7-byte marker, the 15-byte
 * header, the data length, a CRC over those 26 bytes, then one CRC for each 512-byte chunk and
 * filling up to a whole block. Expected CRCs come from a separate reference routine, itself
 * checked first, so the builder is not measured against its own arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/data_package.h"
#include "support/reference_crc.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::ReferenceX25;

std::uint16_t BigEndianAt(const Bytes& bytes, std::size_t index) {
  return static_cast<std::uint16_t>(bytes.at(index) << 8 | bytes.at(index + 1));
}

// Varies within and across chunks, so a CRC over the wrong chunk cannot match by chance.
Bytes Pattern(std::size_t length) {
  Bytes data(length);
  // i * 13 alone repeats every 256 bytes and would make all full chunks equal; i / 512 shifts each
  // chunk by one.
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
  return data;
}

constexpr PackageHeader kHeader = {0x0D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x00, 0x9F};

TEST(ReferenceX25Test, AgreesWithTheCheckValue) {
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ASSERT_EQ(ReferenceX25(digits), 0x906E);
}

TEST(BuildDataPackageTest, DescribesTheDataInWholeBlocks) {
  struct Case {
    std::size_t length;
    std::uint8_t length_bytes[4];
    std::size_t chunk_crcs;
    std::size_t fill;
    std::size_t size;
  };
  // The fixed part takes 28 bytes, leaving room for 242 CRCs in one block. So 242 * 512 = 123904
  // bytes fit with no filling, and one byte more needs 28 + 2 * 243 = 514 bytes, hence a second
  // block with 510 bytes of filling.
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}, 0, 484, 512},
      {1, {0x00, 0x00, 0x00, 0x01}, 1, 482, 512},
      {512, {0x00, 0x00, 0x02, 0x00}, 1, 482, 512},
      {513, {0x00, 0x00, 0x02, 0x01}, 2, 480, 512},
      {123904, {0x00, 0x01, 0xE4, 0x00}, 242, 0, 512},
      {123905, {0x00, 0x01, 0xE4, 0x01}, 243, 510, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes data = Pattern(c.length);
    const Bytes package = BuildDataPackage(kHeader, data);
    ASSERT_EQ(package.size(), c.size);

    const Bytes marker = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56};
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), package.begin()));
    EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), package.begin() + 7));
    EXPECT_TRUE(std::equal(c.length_bytes, c.length_bytes + 4, package.begin() + 22));
    EXPECT_EQ(BigEndianAt(package, 26), ReferenceX25(std::span(package).first(26)));

    for (std::size_t k = 0; k < c.chunk_crcs; ++k) {
      std::size_t offset = 512 * k;
      // The last chunk may be shorter, and its CRC covers just the bytes that exist.
      auto chunk = std::span(data).subspan(offset, std::min<std::size_t>(512, c.length - offset));
      EXPECT_EQ(BigEndianAt(package, 28 + 2 * k), ReferenceX25(chunk)) << "chunk " << k;
    }
    const std::size_t fill_start = 28 + 2 * c.chunk_crcs;
    EXPECT_EQ(package.size() - fill_start, c.fill);
    EXPECT_TRUE(std::all_of(package.begin() + fill_start, package.end(),
                            [](std::uint8_t byte) { return byte == 0x5A; }));
  }
}

TEST(BuildDataPackageTest, LastShortChunkIsCoveredOnItsOwn) {
  const Bytes data = Pattern(513);
  const Bytes package = BuildDataPackage(kHeader, data);
  // Of 513 bytes one is left for the second chunk, and it is not padded before the CRC.
  const Bytes last = {data[512]};
  EXPECT_EQ(BigEndianAt(package, 30), ReferenceX25(last));
  EXPECT_EQ(package[32], 0x5A);
}

TEST(BuildDataPackageTest, CustomMarkerEndIsCoveredByTheHeaderCrc) {
  const Bytes data = Pattern(40);
  const Bytes package = BuildDataPackage(kHeader, data, 0x33);
  ASSERT_EQ(package.size(), 512u);
  const Bytes marker = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x33};
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), package.begin()));
  EXPECT_EQ(BigEndianAt(package, 26), ReferenceX25(std::span(package).first(26)));
  // Same header and data, so the difference can come from the marker byte alone.
  EXPECT_NE(BigEndianAt(package, 26), BigEndianAt(BuildDataPackage(kHeader, data), 26));
}

}  // namespace
}  // namespace ovix
