/*
 * Pins down the 16-byte block that opens a token command and the checksum it carries. The first
 * test fixes the CRC and the byte folded from it against known values; the others check where the
 * marker, code, parameters, extra bytes and check byte land, relying on those values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "device/command_block.h"
#include "frame/crc16.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;

std::vector<std::uint8_t> Ascii(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crc16Test, IsX25) {
  // The check byte is the two halves of the CRC combined by exclusive or: 0x90 ^ 0x6E = 0xFE. No
  // data gives 0 for both.
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint16_t crc;
    std::uint8_t check_byte;
  };
  const Case cases[] = {
      {Ascii("123456789"), 0x906E, 0xFE},
      {{0x01, 0x02, 0x03}, 0x9D3B, 0xA6},
      {{}, 0x0000, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc16(c.data), c.crc) << ::testing::PrintToString(c.data);
    EXPECT_EQ(CheckByte(c.data), c.check_byte) << ::testing::PrintToString(c.data);
  }
}

TEST(CommandBlockTest, PlacesMarkerCodeAndParameters) {
  CommandBlock block(Command::kExeSafeCmd, 0x12, 0x34);
  EXPECT_THAT(block.Bytes(), ElementsAre(0xFE, 13, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34));

  CommandBlock defaults(Command::kReadCommonData);
  EXPECT_THAT(defaults.Bytes(), ElementsAre(0xFE, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(CommandBlockTest, ExtraBytesAndCheckByteFillOnlyTheirOwnPlaces) {
  CommandBlock block(Command::kOpenApp, 0xAA, 0xBB);
  // Places 3 to 13 are the free ones. Each gets a value of its own, so a byte in the wrong place
  // shows.
  for (std::size_t i = 3; i <= 13; ++i) block.SetByte(i, static_cast<std::uint8_t>(0x30 + i));
  block.SetCheckByte(std::vector<std::uint8_t>{0x01, 0x02, 0x03});
  EXPECT_THAT(block.Bytes(), ElementsAre(0xFE, 0x01, 0xAA, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                         0x3A, 0x3B, 0x3C, 0x3D, 0xA6, 0xBB));

  // A later data phase replaces the check byte rather than mixing into it.
  block.SetCheckByte(Ascii("123456789"));
  EXPECT_EQ(block.Bytes()[14], 0xFE);
  block.SetCheckByte({});
  EXPECT_EQ(block.Bytes()[14], 0x00);
}

}  // namespace
}  // namespace ovix
