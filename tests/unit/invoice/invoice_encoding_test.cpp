#include "invoice/invoice_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/convert_base.h"
#include "frame/hex_text.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

Bytes FieldBytes(std::string_view text) { return {text.begin(), text.end()}; }

// What AppendDecimal adds to an empty text.
std::string Decimal(std::span<const std::uint8_t> bytes, std::size_t width) {
  std::string decimal;
  AppendDecimal(bytes, width, decimal);
  return decimal;
}

TEST(HexToTextTest, EndsAtTheFirstZeroByte) {
  struct Case {
    std::string_view hex;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"4142", "AB"},
      {"4142004344", "AB"},
      {"00", ""},
      {"0041", ""},
      {"6a6B", "jk"},
      {"C4E3BAC3", "\xC4\xE3\xBA\xC3"},  // GBK text passes as it is
      // An odd last digit is a high nibble: "0" makes a zero byte, "4" the byte 0x40.
      {"410", "A"},
      {"414", "A@"},
      // Characters that are not hex digits still make bytes, here a zero one.
      {"0G41", ""},
  };
  for (const Case& c : cases) {
    std::string text = "kept:";
    HexToText(c.hex, text);
    EXPECT_EQ(text, "kept:" + c.text) << c.hex;
  }
}

TEST(AppendDecimalTest, WritesTheNumberInExactlyTheWidth) {
  struct Case {
    Bytes bytes;
    std::size_t width;
    std::string decimal;
  };
  const Bytes wide(20, 0xFF);
  const std::string wide_decimal = "1461501637330902918203684832716283019655932542975";
  const Case cases[] = {
      {{}, 0, "0"},
      {{0x00}, 0, "0"},
      {{0x00, 0x00}, 3, "000"},
      {{0x01, 0x00}, 0, "256"},
      {{0x01, 0x00}, 6, "000256"},
      {{0xFF, 0xFF}, 5, "65535"},
      {{0x00, 0x00, 0x00, 0x07}, 0, "7"},
      // Too wide: the last digits stay, one too many as well as several.
      {{0x01, 0x00}, 2, "56"},
      {{0x30, 0x39}, 2, "45"},
      {wide, 0, wide_decimal},
      {wide, 60, std::string(11, '0') + wide_decimal},
      {wide, 10, wide_decimal.substr(39)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal(c.bytes, c.width), c.decimal) << c.decimal;
  }
}

TEST(AppendDecimalTest, AgreesWithTheGeneralConversionAtEveryLengthUpTo255Bytes) {
  std::mt19937 random(17);
  for (std::size_t length = 1; length <= 255; ++length) {
    Bytes bytes(length);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    std::string decimal;
    ASSERT_EQ(ConvertBase(BytesToHex(bytes), 16, decimal, 10, 0), 0);
    ASSERT_EQ(Decimal(bytes, 0), decimal) << length;
    for (std::size_t width : {decimal.size() - 1, decimal.size() + 3, std::size_t{9}, std::size_t{10}}) {
      const std::string padded = std::string(width > decimal.size() ? width - decimal.size() : 0, '0') + decimal;
      ASSERT_EQ(Decimal(bytes, width), padded.substr(padded.size() - width)) << length << " " << width;
    }
  }
}

// Codes are rendered in place at the end of a text that already holds the record, and
// the longest code has 255 bytes: past it the number needs room of its own.
TEST(AppendDecimalTest, AddsTheDigitsAfterWhatTheTextHolds) {
  std::mt19937 random(18);
  for (std::size_t length : {0, 1, 4, 5, 20, 255, 256, 300, 1000}) {
    Bytes bytes(length);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    std::string decimal;
    ASSERT_EQ(ConvertBase(BytesToHex(bytes), 16, decimal, 10, 0), 0);
    if (decimal.empty()) decimal = "0";
    for (std::size_t width : {std::size_t{0}, std::size_t{1}, decimal.size(), decimal.size() + 2}) {
      const std::string padded =
          std::string(width > decimal.size() ? width - decimal.size() : 0, '0') + decimal;
      std::string text = "kept:";
      AppendDecimal(bytes, width, text);
      EXPECT_EQ(text, "kept:" + (width == 0 ? decimal : padded.substr(padded.size() - width)))
          << length << " " << width;
    }
  }
}

TEST(FormatNumericCodeTest, CodesLongerThanTheLongestStillRender) {
  const std::string code_hex = "01" + std::string(600, '0');
  std::string text = "kept:";
  ASSERT_TRUE(FormatNumericCode("04", code_hex, 2, text));
  EXPECT_EQ(text, "kept:0476");  // 2 to the 2400 ends in 76
}

TEST(FormatNumericCodeTest, LeadThenDecimalDigits) {
  struct Case {
    std::string_view lead;
    std::string_view code_hex;
    std::uint8_t units;
    std::string text;
  };
  const Case cases[] = {
      {"04", "0100", 4, "04000256"},
      {"04", "0000", 4, "04000000"},
      {"04", "", 3, "040000"},
      {"04", "00ff", 3, "040255"},
      {"04", "1", 3, "040016"},  // the odd digit is the high nibble of 0x10
      {"04FF", "0100", 4, "04000256"},
      {"A", "0100", 4, "A000256"},
      // One unit leaves no width: the digits the number needs.
      {"04", "0100", 1, "04256"},
      {"04", "0000", 1, "040"},
      // Too wide for its units: the text keeps its length.
      {"04", "0064", 2, "0400"},
      {"04", "FFFFFFFF", 3, "047295"},
  };
  for (const Case& c : cases) {
    std::string text = "kept:";
    EXPECT_TRUE(FormatNumericCode(c.lead, c.code_hex, c.units, text)) << c.text;
    EXPECT_EQ(text, "kept:" + c.text);
  }
}

TEST(FormatNumericCodeTest, HasTwoCharactersPerUnitFromTwoUnitsOn) {
  const std::string code(40, 'F');
  for (int units = 2; units <= 255; ++units) {
    std::string text;
    ASSERT_TRUE(FormatNumericCode("04", code, static_cast<std::uint8_t>(units), text));
    EXPECT_EQ(text.size(), 2u * units) << units;
  }
}

TEST(FormatNumericCodeTest, NoUnitsAppendNothing) {
  std::string text = "kept";
  EXPECT_FALSE(FormatNumericCode("04", "0100", 0, text));
  EXPECT_EQ(text, "kept");
}

TEST(CheckDigitsTest, OneDigitPerInput) {
  struct Case {
    Bytes date;
    Bytes identity;
    Bytes short_field;
    Bytes long_field;
    std::string digits;
  };
  const Bytes identity = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
  const Case cases[] = {
      {{0x20, 0x20, 0x04, 0x13}, identity, Bytes(12, 0), Bytes(20, 0), "c400"},
      {{}, {}, {}, {}, "0000"},
      // The identity is checked as upper-case hex ("abcdef012345" would give 9); a field
      // ends at its first zero byte, or at its end without one.
      {{0x20, 0x99, 0x12, 0x31},
       {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45},
       FieldBytes("TEXT\0junk...."s),
       FieldBytes("LONGER FIELD\0\0\0\0\0\0\0\0"s),
       "9358"},
      {{0x20, 0x99, 0x12, 0x31}, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}, FieldBytes("ABC"), {},
       "93b0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDigits(c.date, c.identity, c.short_field, c.long_field), c.digits);
  }
}

TEST(CipherHeaderTest, KindCharacterOneAndCheckDigits) {
  EXPECT_EQ(CipherHeader(3, "c400"), "31c400");
  EXPECT_EQ(CipherHeader(0, "c400"), "01c400");
  EXPECT_EQ(CipherHeader(0xFF, "0000"), "/10000");  // 0x30 + 0xFF wraps to 0x2F
}

TEST(CipherTextTest, BuildsTheBlockInTheCipherAlphabet) {
  struct Case {
    std::uint8_t type;
    std::string_view lead;
    std::string_view source_hex;
    std::string_view header;
    std::uint8_t block_length;
    std::string_view cipher;  // block 04 12 34 01 A3 F0 03 46 A4 F3 19 44 for the first
  };
  const Case cases[] = {
      {4, "04", "1234", "01a3f0", 12, "04123401*3/00346*4/31944"},
      // No room for fillers: the CRC follows the type byte.
      {4, "04", "1234", "01a3f0", 9, "04123401*3/003922*"},
      {4, "04", "", "01a3f0", 7, "0401*3/003252-"},
      // Type 0 is FF; fillers whose pairs reach unplaced fillers or beyond the block sum
      // zeros there.
      {0, "AB", "FF", "315c0e", 20, "*+//315<0>//306*2/999900000000000000*080"},
      // An odd last source digit is not used; a header is three bytes, missing ones 0.
      {4, "04", "12", "01a3f0", 8, "041201*3/0035-41"},
      {4, "04", "123", "01a3f0ff", 8, "041201*3/0035-41"},
      {4, "04", "12", "01", 8, "0412010000039*4+"},
  };
  for (const Case& c : cases) {
    std::string text = "kept:";
    EXPECT_TRUE(BuildCipherText(c.type, c.lead, c.source_hex, c.header, c.block_length, text))
        << c.cipher;
    EXPECT_EQ(text, "kept:"s.append(c.cipher));
  }
}

TEST(CipherTextTest, IsTwoSymbolsPerBlockByteWheneverTheSourceFits) {
  for (std::size_t source_digits : {0, 1, 2, 3, 400, 496, 497, 498, 600}) {
    const std::string source(source_digits, 'F');
    for (int length = 0; length <= 255; ++length) {
      std::string text = "kept";
      const bool fits = static_cast<std::size_t>(length) >= source_digits / 2 + 7;
      EXPECT_EQ(BuildCipherText(1, "FF", source, "FFFFFF", static_cast<std::uint8_t>(length), text),
                fits)
          << source_digits << " " << length;
      EXPECT_EQ(text.size(), fits ? 4 + 2u * length : 4u) << source_digits << " " << length;
      EXPECT_EQ(text.find_first_not_of("0123456789*+<->/", 4), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ovix
