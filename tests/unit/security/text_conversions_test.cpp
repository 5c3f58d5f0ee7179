/*
 * Checks four exported conversions between text, hex and decimal, each with a table of inputs.
 * Every output buffer has room for the expected text, its NUL and one more '#', so comparing the
 * whole buffer catches a write that is too short or too long. A null input is treated as an empty
 * text, while a null output is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ovixbase.h"

namespace ovix {
namespace {

// Output buffers start filled with '#', so that a write past the stated end shows.
constexpr char kUnwritten = '#';

// The width counts hex characters, not bytes. Short text is filled up with blanks (20) and the
// result is cut at the width even inside a byte: "AB" at 9 gives 4142, 20, 20 and a lone 2.
TEST(Asc2HexTest, WritesExactlyWidthCharacters) {
  struct Case {
    const char* text;
    unsigned int width;
    const char* hex;
  };
  const Case cases[] = {
      {"AB", 4, "4142"},
      {"AB", 9, "414220202"},
      {"AB", 10, "4142202020"},
      {"AB", 3, "414"},
      {"AB", 0, ""},
      {"", 5, "20202"},
      {nullptr, 4, "2020"},
      {"jZ", 4, "6a5a"},
      {"\xff\x80\x01", 6, "ff8001"},
  };
  for (const Case& c : cases) {
    std::string out(c.width + 2, kUnwritten);
    EXPECT_EQ(OX_Asc2Hex(c.text, c.width, out.data()), static_cast<int>(c.width)) << c.hex;
    EXPECT_EQ(out, std::string(c.hex) + '\0' + kUnwritten) << c.hex;
  }
  EXPECT_EQ(OX_Asc2Hex("AB", 4, nullptr), -3);
}

// The result is the index of the last byte kept, one less than the length: "A  B" gives 3, a
// single blank 0 and no input -1. The first byte stays even if it is blank, so "202020" leaves one
// blank.
TEST(Hex2AscTest, DecodesAndDropsTrailingBlanksButNeverTheFirstByte) {
  struct Case {
    const char* hex;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"4142202020", "AB", 1},
      {"20", " ", 0},
      {"202020", " ", 0},
      {"2041", " A", 1},
      {"41202042", "A  B", 3},
      {"6a6B", "jk", 1},
      // An odd last digit is the low nibble of the last byte.
      {"414", std::string("A\x04"), 1},
      {"7", std::string("\x07"), 0},
      // Only blanks count as trailing: a zero byte stays.
      {"412000", std::string("A \0", 3), 2},
      {"", "", -1},
      {nullptr, "", -1},
  };
  for (const Case& c : cases) {
    std::string out(c.text.size() + 2, kUnwritten);
    EXPECT_EQ(OX_Hex2Asc(c.hex, out.data()), c.result) << c.hex;
    EXPECT_EQ(out, c.text + '\0' + kUnwritten) << c.hex;
  }
  EXPECT_EQ(OX_Hex2Asc("41", nullptr), -3);
}

// The width is only a minimum, filled with zeros even for a negative number: -1 at 18 is two zeros
// and sixteen f, while 255 at 1 is still ff.
TEST(Int2HexTest, WritesTheTwosComplementPaddedButNeverCut) {
  struct Case {
    const char* decimal;
    unsigned int width;
    const char* hex;
  };
  const Case cases[] = {
      {"255", 4, "00ff"},
      {"255", 1, "ff"},
      {"-1", 0, "ffffffffffffffff"},
      {"-1", 18, "00ffffffffffffffff"},
      {"0", 0, "0"},
      {"", 2, "00"},
      {nullptr, 0, "0"},
      // strtoll's syntax: white space, one sign, digits up to the first other character.
      {"12abc", 0, "c"},
      {" \t\n+16", 0, "10"},
      {"\v\f\r-16", 0, "fffffffffffffff0"},
      {"- 5", 0, "0"},
      {"+-5", 0, "0"},
      {"x12", 0, "0"},
      {"9223372036854775807", 0, "7fffffffffffffff"},
      {"-9223372036854775808", 0, "8000000000000000"},
      // Out of range wraps modulo 2^64 rather than saturating.
      {"18446744073709551615", 0, "ffffffffffffffff"},
      {"18446744073709551616", 0, "0"},
      {"18446744073709551617", 0, "1"},
      {"99999999999999999999", 0, "6bc75e2d630fffff"},
      {"-99999999999999999999", 0, "9438a1d29cf00001"},
  };
  for (const Case& c : cases) {
    std::string out(std::strlen(c.hex) + 2, kUnwritten);
    EXPECT_EQ(OX_Int2Hex(c.decimal, c.width, out.data()), 0) << c.decimal;
    EXPECT_EQ(out, std::string(c.hex) + '\0' + kUnwritten) << (c.decimal ? c.decimal : "null");
  }
  EXPECT_EQ(OX_Int2Hex("1", 0, nullptr), -3);
}

// Digits before the last sixteen are ignored, so a 1 followed by sixteen zeros gives 0. The value
// is unsigned: sixteen F give 18446744073709551615, not -1.
TEST(Hex2IntTest, WritesTheValueOfTheLastSixteenDigitsInDecimal) {
  struct Case {
    const char* hex;
    const char* decimal;
  };
  const Case cases[] = {
      {"00FF", "255"},
      {"FF", "255"},
      {"0ff", "255"},
      {"A", "10"},
      {"", "0"},
      {nullptr, "0"},
      {"FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"10000000000000000", "0"},
      {"123456789abcdef01", "2541551405711093505"},
      {"ffffffffffffffffffff0000000000000001", "1"},
  };
  for (const Case& c : cases) {
    std::string out(std::strlen(c.decimal) + 2, kUnwritten);
    // On success the call returns the output pointer itself, and null when there is none.
    EXPECT_EQ(OX_Hex2Int(c.hex, out.data()), out.data()) << c.decimal;
    EXPECT_EQ(out, std::string(c.decimal) + '\0' + kUnwritten) << c.decimal;
  }
  EXPECT_EQ(OX_Hex2Int("1", nullptr), nullptr);
}

}  // namespace
}  // namespace ovix
