#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/hex_text.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexToBytesTest, ReadsDigitPairsHighNibbleFirst) {
  struct Case {
    const char* digits;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"0a1B", {0x0A, 0x1B}},
      {"0123456789", {0x01, 0x23, 0x45, 0x67, 0x89}},
      {"abcdef", {0xAB, 0xCD, 0xEF}},
      {"ABCDEF", {0xAB, 0xCD, 0xEF}},
      // An odd count leaves the last byte's low nibble at zero.
      {"A", {0xA0}},
      {"12f", {0x12, 0xF0}},
      // Nothing is rejected: letters past F keep the low bits of (code - 55).
      {"GZ", {0x03}},
      {"gz", {0x03}},
      {"0G", {0x00}},
      {"1g", {0x10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToBytes(c.digits), c.bytes) << '"' << c.digits << '"';
  }
}

TEST(BytesToHexTest, WritesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(BytesToHex(Bytes{}), "");
  EXPECT_EQ(BytesToHex(Bytes{0x00, 0x0A, 0xFF, 0x5C, 0xB7}), "000AFF5CB7");
}

TEST(BytesToHexTest, EveryByteSurvivesTheRoundTrip) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = BytesToHex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(HexToBytes(text), all);
}

TEST(BytesToHexStringTest, ReplacesWhatTheTextHeld) {
  std::string text = "stale content";
  BytesToHexString(Bytes{0xDE, 0xAD}, text);
  EXPECT_EQ(text, "DEAD");
  BytesToHexString(Bytes{}, text);
  EXPECT_EQ(text, "");
}

TEST(AppendHexTest, KeepsWhatTheTextHeld) {
  std::string text = "ab";
  AppendHex(Bytes{0x12, 0xEF}, text);
  EXPECT_EQ(text, "ab12EF");
  AppendHex(Bytes{}, text);
  EXPECT_EQ(text, "ab12EF");
}

}  // namespace
}  // namespace ovix
