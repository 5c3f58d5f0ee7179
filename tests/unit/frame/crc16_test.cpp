#include "frame/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/reference_crc.h"

namespace ovix {
namespace {

// The CRC takes the data in steps of eight bytes and the rest one by one: every length
// around those steps, from every start within a step, must give the bitwise answer.
TEST(Crc16Test, AgreesWithTheBitwiseCrcAtEveryLengthAndStart) {
  std::vector<std::uint8_t> data(80);
  for (std::size_t index = 0; index < data.size(); ++index) data[index] = static_cast<std::uint8_t>(index * 151 + 29);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); ++length) {
      const std::span<const std::uint8_t> bytes = std::span(data).subspan(start, length);
      ASSERT_EQ(Crc16(bytes), testing::ReferenceX25(bytes)) << "start " << start << ", length " << length;
    }
  }
}

TEST(Crc16Test, AgreesWithTheBitwiseCrcOverEveryByteValue) {
  std::vector<std::uint8_t> data(65536);
  for (std::size_t index = 0; index < data.size(); ++index) data[index] = static_cast<std::uint8_t>(index ^ index >> 8);
  EXPECT_EQ(Crc16(data), testing::ReferenceX25(data));
}

}  // namespace
}  // namespace ovix
