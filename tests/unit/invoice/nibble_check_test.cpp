/*
 * Checks a one-digit check value computed over a text, first through the internal function and
 * then through the exported call that writes it as a character. Both run over one table of cases,
 * so the two must agree.
 */
#include "invoice/nibble_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ovixbase.h"
#include "proxy/scan_codes.h"

namespace ovix {
namespace {

// Expected digits were folded by hand from independently computed CRCs.
struct CheckCase {
  std::string_view text;
  int check;
};

// The check is the exclusive or of the CRC's four hex digits: 9 ^ 0 ^ 6 ^ E = 1 in the first row.
constexpr CheckCase kCases[] = {
    {"123456789", 0x1},  // CRC 906E
    {"", 0x0},           // CRC 0000
    {"A", 0x3},          // CRC A3F5
    {"ABC", 0xB},        // CRC 9F2F
    {"\xff\x80", 0x4},   // CRC 748F
    {"2021010112345678", 0x3},
};

TEST(NibbleCheckTest, FoldsTheFourNibblesOfTheCrc) {
  for (const CheckCase& c : kCases) EXPECT_EQ(NibbleCheck(TextBytes(c.text)), c.check) << c.text;
}

TEST(GetPlainCheckTest, WritesOneLowerCaseDigit) {
  for (const CheckCase& c : kCases) {
    std::string text(c.text);
    // The third mark must survive, which shows that only the digit and its terminator are written.
    std::string out = "###";
    EXPECT_EQ(OX_GetPlainCheck(text.data(), out.data()), 0);
    EXPECT_EQ(out, std::string(1, "0123456789abcdef"[c.check]) + '\0' + '#') << c.text;
  }
}

TEST(GetPlainCheckTest, CountsAMissingTextAsEmptyButNeedsOut) {
  std::string out = "###";
  EXPECT_EQ(OX_GetPlainCheck(nullptr, out.data()), 0);
  EXPECT_EQ(out, std::string("0\0#", 3));
  char text[] = "123456789";
  EXPECT_EQ(OX_GetPlainCheck(text, nullptr), -3);
}

}  // namespace
}  // namespace ovix
