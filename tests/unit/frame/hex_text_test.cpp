#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame/hex_text.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The documented rules one character at a time, for the fast paths to agree with.
std::uint8_t ReferenceNibble(char digit) {
  const auto code = static_cast<unsigned char>(digit);
  return static_cast<std::uint8_t>(code >= '0' && code <= '9' ? code - '0' : (code - 55) & 0x0F);
}

Bytes ReferenceBytes(std::string_view digits) {
  Bytes bytes;
  for (std::size_t at = 0; at < digits.size(); at += 2) {
    const std::uint8_t low = at + 1 < digits.size() ? ReferenceNibble(digits[at + 1]) : 0;
    bytes.push_back(static_cast<std::uint8_t>(ReferenceNibble(digits[at]) << 4 | low));
  }
  return bytes;
}

std::string ReferenceHex(std::span<const std::uint8_t> bytes) {
  std::string digits;
  for (std::uint8_t byte : bytes) {
    digits.push_back("0123456789ABCDEF"[byte >> 4]);
    digits.push_back("0123456789ABCDEF"[byte & 0x0F]);
  }
  return digits;
}

// Every pair of character codes, one after another.
std::string EveryCharacterPair() {
  std::string pairs;
  for (unsigned high = 0; high < 256; ++high) {
    for (unsigned low = 0; low < 256; ++low) {
      pairs.push_back(static_cast<char>(high));
      pairs.push_back(static_cast<char>(low));
    }
  }
  return pairs;
}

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

// Long texts go through in blocks and what is left over a pair at a time: each of the
// 65536 pairs is read alone and at every place within a block, and each character as
// an odd last digit after a run of blocks.
TEST(HexToBytesTest, EveryCharacterPairReadsByTheRuleWhereverItStands) {
  const std::string pairs = EveryCharacterPair();
  for (std::size_t at = 0; at < pairs.size(); at += 2) {
    const std::string_view pair = std::string_view(pairs).substr(at, 2);
    ASSERT_EQ(HexToBytes(pair), ReferenceBytes(pair)) << "pair at " << at;
  }
  for (std::size_t shift = 0; shift <= 16; ++shift) {
    const std::string digits = std::string(2 * shift, '7') + pairs;
    ASSERT_EQ(HexToBytes(digits), ReferenceBytes(digits)) << "shifted by " << shift << " pairs";
  }
  for (unsigned code = 0; code < 256; ++code) {
    const std::string digits = pairs.substr(0, 64) + static_cast<char>(code);
    ASSERT_EQ(HexToBytes(digits), ReferenceBytes(digits)) << "last digit " << code;
  }
}

TEST(HexToBytesTest, WritesToTheFrontOfTheGivenBytes) {
  std::array<std::uint8_t, 4> bytes{0xEE, 0xEE, 0xEE, 0xEE};
  HexToBytes("aBc", bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0xAB, 0xC0, 0xEE, 0xEE}));
}

TEST(HexNumberTest, ReadsTheDigitsAsOneBigEndianNumber) {
  struct Case {
    const char* digits;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"7", 0x7},
      {"0aF", 0xAF},
      {"00000010", 0x10},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
      // The digits' rule, not a parser's: nothing stops the reading.
      {"GZ", 0x03},
      {"1 2", 0x192},
      // The first digits fall off the top.
      {"123456789ABCDEF012", 0x3456789ABCDEF012},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexNumber(c.digits), c.value) << '"' << c.digits << '"';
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

// Every byte value at every place within a block, and in what is left over after blocks;
// the digits read back in either letter case.
TEST(BytesToHexTest, EveryByteValueWritesByTheRuleWhereverItStands) {
  for (std::size_t shift = 0; shift <= 16; ++shift) {
    Bytes bytes(shift, 0x5A);
    for (unsigned value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
    for (std::size_t length = bytes.size() - 17; length <= bytes.size(); ++length) {
      const std::span<const std::uint8_t> first = std::span(bytes).first(length);
      ASSERT_EQ(BytesToHex(first), ReferenceHex(first)) << "shift " << shift << ", length " << length;
    }
    std::string lower = BytesToHex(bytes);
    for (char& digit : lower) digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    EXPECT_EQ(HexToBytes(lower), bytes) << "shift " << shift;
  }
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
