/*
 * Checks the scan-code helpers, some hex-text and argument checks, and the exported OX_CheckHYM.
 * Test codes are built backwards: NormalisedCode makes hex text ending in a checksum from
 * ReferenceCrc, and AsPrinted rewrites it in characters that normalise back to it, so CheckHym has
 * to undo both steps. The result tells the cause: 0 for a match, 2 for a checksum that does not
 * match, -3 for an unknown kind or wrong length. The other tests run small tables and share no
 * state.
 */
#include "proxy/scan_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ovixbase.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/X-25 the byte-at-a-time way, so that the tests do not lean on the library's own.
std::uint16_t ReferenceCrc(std::string_view text) {
  std::uint16_t crc = 0xFFFF;
  for (char c : text) {
    std::uint8_t x = static_cast<std::uint8_t>(crc ^ static_cast<std::uint8_t>(c));
    // The cast drops the bits shifted past the eighth; left in, they would spill into the shifts
    // below.
    x = static_cast<std::uint8_t>(x ^ x << 4);
    crc = static_cast<std::uint16_t>(crc >> 8 ^ x << 8 ^ x << 3 ^ x >> 4);
  }
  return static_cast<std::uint16_t>(~crc);
}

// A normalised code of `length` characters: its last four are the hex checksum of the rest.
std::string NormalisedCode(std::size_t length) {
  std::string code;
  // The step of 7 shares no factor with 16, so each full run of sixteen holds every hex digit
  // once, and i / 16 moves the next run on by one: the first begins 07e5, the second 18f6. Adding
  // 4 to i, instead of taking 4 from length, avoids an unsigned wrap for lengths under 4, which
  // yield the checksum alone.
  for (std::size_t i = 0; i + 4 < length; ++i) code += "0123456789abcdef"[(i * 7 + i / 16) % 16];
  char checksum[5];
  std::snprintf(checksum, sizeof checksum, "%04x", ReferenceCrc(code));
  return code + checksum;
}

// A code as printed, which normalises to `normalised`: each character whose value is
// above 9 (and, with `letters_for_digits`, every other one too) written with a character
// of the same low four bits taken in turn from rows of capitals, small letters and high
// bytes.
std::string AsPrinted(const std::string& normalised, bool letters_for_digits) {
  // The row goes by position, so an 'a' (value 10) becomes 'J' (0x4A) at index 0 and 'Z' (0x5A) at
  // index 1. No row is 0x30, so a replaced character is never a decimal digit.
  static constexpr unsigned kRows[] = {0x40, 0x50, 0x60, 0x70, 0xC0};
  std::string code = normalised;
  for (std::size_t i = 0; i < code.size(); ++i) {
    bool digit = code[i] <= '9';
    unsigned value = digit ? code[i] - '0' : code[i] - 'a' + 10;
    if (!digit || letters_for_digits) code[i] = static_cast<char>(kRows[i % 5] | value);
  }
  return code;
}

std::string ValidCode(std::size_t length) { return AsPrinted(NormalisedCode(length), false); }

// The other tests rest on this helper, so it is first held to the standard's check value for these
// nine digits.
TEST(ScanCodeTest, ReferenceCrcIsX25) { EXPECT_EQ(ReferenceCrc("123456789"), 0x906E); }

TEST(NormalizeScanCodeTest, MapsEveryNonDigitToTheHexDigitOfItsLowNibble) {
  struct Case {
    std::string code;
    std::string normalised;
  };
  // For instance '/' is 0x2F and gives f, and ':' is 0x3A and gives a. The text with a zero byte
  // states its length, because a C string would end there.
  const Case cases[] = {
      {"12AB", "1212"},
      {"0123456789", "0123456789"},
      {"AaJjOoPpZz", "11aaff00aa"},
      {"@ /:~", "00fae"},
      {std::string("\x80\xff\x00\x1a", 4), "0f0a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string code = c.code;
    NormalizeScanCode(code);
    EXPECT_EQ(code, c.normalised) << c.code;
  }
}

TEST(CheckHymTest, AcceptsAMatchingChecksumForEachKind) {
  for (std::uint8_t kind : {4, 7, 26, 28}) EXPECT_EQ(CheckHym(kind, ValidCode(112)), 0) << int{kind};
  EXPECT_EQ(CheckHym(5, ValidCode(190)), 0);
}

// Every code here carries a matching checksum, so the -3 comes from the kind or the length.
TEST(CheckHymTest, RefusesAnUnknownKindOrTheWrongLength) {
  struct Case {
    std::uint8_t kind;
    std::size_t length;
  };
  for (const Case c : {Case{5, 112}, Case{4, 190}, Case{4, 111}, Case{4, 113}, Case{5, 189},
                       Case{5, 191}, Case{4, 0}, Case{0, 112}, Case{6, 112}, Case{27, 112},
                       Case{255, 190}}) {
    EXPECT_EQ(CheckHym(c.kind, ValidCode(c.length)), -3) << int{c.kind} << " " << c.length;
  }
}

TEST(CheckHymTest, NoticesAnyOneChangedCharacter) {
  for (std::size_t length : {112u, 190u}) {
    std::uint8_t kind = length == 112 ? 4 : 5;
    const std::string valid = ValidCode(length);
    for (std::size_t i = 0; i < length; ++i) {
      std::string code = valid;
      // ValidCode leaves a value of 7 written as '7', so this swap always changes the normalised
      // digit. In a code with letters for digits, turning 'w' (0x77) into '7' would change
      // nothing.
      code[i] = code[i] == '7' ? '8' : '7';
      EXPECT_EQ(CheckHym(kind, code), 2) << "character " << i;
    }
  }
}

TEST(CheckHymTest, ReadsLettersAsTheDigitsTheyNormaliseTo) {
  const std::string with_digits = ValidCode(112);
  const std::string with_letters = AsPrinted(NormalisedCode(112), true);
  ASSERT_EQ(with_letters.find_first_of("0123456789"), std::string::npos);
  for (const std::string& valid : {with_digits, with_letters}) {
    EXPECT_EQ(CheckHym(4, valid), 0) << valid;
    std::string damaged = valid;
    // Flipping the lowest bit changes the low nibble: position 50 normalises to 1, and goes from
    // '1' to '0' in one code and from 'A' to '@' in the other.
    damaged[50] = static_cast<char>(damaged[50] ^ 0x01);
    EXPECT_EQ(CheckHym(4, damaged), 2) << damaged;
  }
}

// NormalizeScanCode rewrites its argument, so the exported call must not run it on the caller's
// buffer.
TEST(CheckHymExportTest, LeavesTheCallersCodeAsScanned) {
  const std::string scanned = AsPrinted(NormalisedCode(112), true);
  std::string code = scanned;
  EXPECT_EQ(OX_CheckHYM(4, code.data()), 0);
  EXPECT_EQ(code, scanned);
  EXPECT_EQ(OX_CheckHYM(5, code.data()), -3);
  EXPECT_EQ(OX_CheckHYM(4, nullptr), -3);
}

TEST(HexToBytesLeftPadTest, ReadsAnOddTextAsLedByZero) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"0a1B", {0x0A, 0x1B}},
      {"F", {0x0F}},
      {"abc", {0x0A, 0xBC}},
      {"12345", {0x01, 0x23, 0x45}},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToBytesLeftPad(c.text), c.bytes) << c.text;
}

TEST(BytesToLowerHexTest, WritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(BytesToLowerHex(Bytes{}), "");
  EXPECT_EQ(BytesToLowerHex(Bytes{0x00, 0x0A, 0xFF, 0x5C, 0xB7}), "000aff5cb7");
}

// The plain text is hex, two characters a byte. One count byte, the text and the 80 bytes together
// fill whole blocks of 16: "ab" gives 1 + 1 + 14, and thirty characters give 1 + 15 with no fill.
// Sixteen bytes of text leave no room for the count, so 15 fill bytes complete a second block. An
// odd last digit is not counted, so "abc" gets the same 14 as "ab".
TEST(PlainBlockTest, LeadsWithTheFillCountAndEndsWithTheFill) {
  auto fill = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "80";
    return text;
  };
  const std::string thirty(30, 'a');
  const std::string thirty_two(32, 'b');
  struct Case {
    std::string plain;
    std::string block;
  };
  const Case cases[] = {
      {"", "0f" + fill(15)},
      {"ab", "0e" "ab" + fill(14)},
      {"abc", "0e" "abc" + fill(14)},
      {thirty, "00" + thirty},
      {thirty_two, "0f" + thirty_two + fill(15)},
      {thirty + thirty_two, "00" + thirty + thirty_two},
      {thirty_two + thirty_two, "0f" + thirty_two + thirty_two + fill(15)},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainBlock(c.plain), c.block) << c.plain;
}

TEST(UnmaskRestoredCodeTest, UnmasksEverythingPastTheFirstSixteenBytes) {
  Bytes bytes(40, 0xFF);
  for (std::uint8_t i = 0; i < 16; ++i) bytes[i] = i;
  Bytes expected = bytes;
  // Byte i is XORed with i % 16, which is also the value at that place in the first sixteen: byte
  // 17 becomes 0xFE and byte 39 becomes 0xF8.
  for (std::size_t i = 16; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(0xFF ^ (i % 16));
  UnmaskRestoredCode(bytes);
  EXPECT_EQ(bytes, expected);

  Bytes short_code = {1, 2, 3};
  UnmaskRestoredCode(short_code);
  EXPECT_EQ(short_code, (Bytes{1, 2, 3}));
}

TEST(ArgumentCheckTest, DiskNumberIsTwelveDecimalDigits) {
  EXPECT_TRUE(IsDiskNumber("123456789012"));
  for (const char* text : {"12345678901", "1234567890123", "12345678901a", " 23456789012", ""}) {
    EXPECT_FALSE(IsDiskNumber(text)) << text;
  }
}

// 1900 and 2000 show the century rule for leap years, and year 0 is refused. "+2020041" has the
// right length, so it fails only if each character is checked for being a digit.
TEST(ArgumentCheckTest, InvoiceDateNamesARealDay) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"20200229", true},   {"20210229", false}, {"19000229", false}, {"20000229", true},
      {"20201231", true},   {"20200430", true},  {"20200431", false}, {"20201301", false},
      {"20200001", false},  {"20200100", false}, {"20200132", false}, {"00010101", true},
      {"00000101", false},  {"99991231", true},  {"2020041", false},  {"2020041a", false},
      {"202004011", false}, {"+2020041", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInvoiceDate(c.text), c.valid) << c.text;
}

// Bytes 0x20 to 0x7F pass, with both ends and their neighbours tried; an empty text passes too.
TEST(ArgumentCheckTest, TaxpayerIdIsUpToTwentyPlainCharacters) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {std::string(20, 'X'), true}, {std::string(21, 'X'), false}, {"", true},
      {" ~", true},                 {"A\x7f", true},                {"A\x1f", false},
      {"A\x80", false},             {std::string("A\0", 2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTaxpayerId(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace ovix
