/*
 * Exercises ConvertBase, which rewrites a digit string from one base in another, for bases 2 to
 * 36. A table of cases fixes the rules for width, zeros and stray characters. The remaining tests
 * compare results with 64-bit arithmetic, send a number too long for any machine word there and
 * back, and check the limits of the accepted bases, where the return value tells which base was
 * wrong.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/convert_base.h"

namespace ovix {
namespace {

struct ConversionCase {
  const char* input;
  std::uint8_t source_base;
  std::uint8_t target_base;
  // Zero asks for the bare digits. Otherwise a shorter result is filled up with leading zeros, as
  // when 0x12 becomes 10010 and then sixteen binary digits.
  std::size_t width;
  const char* output;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << '"' << c.input << "\" " << int{c.source_base} << "->" << int{c.target_base} << " width "
      << c.width;
}

class ConvertBaseTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertBaseTest, Converts) {
  const ConversionCase& c = GetParam();
  // Text left in the output must be replaced, even when the result is empty.
  std::string output = "stale";
  EXPECT_EQ(ConvertBase(c.input, c.source_base, output, c.target_base, c.width), 0);
  EXPECT_EQ(output, c.output);
}

// An overlong result is not cut to the width: 0xFFFF is sixteen binary ones, and with width 8
// fifteen of them remain. Skipped characters leave the others to close up, so "1921" in base 2 is
// read as 11, which is 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertBaseTest,
    ::testing::Values(
        ConversionCase{"0012", 16, 2, 16, "0000000000010010"},
        ConversionCase{"FFFF", 16, 10, 0, "65535"},
        ConversionCase{"ffff", 16, 10, 0, "65535"},
        ConversionCase{"255", 10, 16, 0, "FF"},
        ConversionCase{"35", 10, 36, 0, "Z"},
        ConversionCase{"10", 2, 10, 0, "2"},
        ConversionCase{"ZZZZZZ", 36, 10, 0, "2176782335"},
        ConversionCase{"zz", 36, 10, 0, "1295"},
        // Digit counts around multiples of five cross the internal word boundaries.
        ConversionCase{"99999", 10, 16, 0, "1869F"},
        ConversionCase{"1000000000", 10, 16, 0, "3B9ACA00"},
        ConversionCase{"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 16, 10, 0,
                       "1461501637330902918203684832716283019655932542975"},
        ConversionCase{"31415926535897932384626433832795028841971693993751058209749445923", 10, 36,
                       0, "4VT91QW2A4HDBDJCITZWBU0YU0NG0MJH89RHP36YW3"},
        // Only zeros: the padding alone.
        ConversionCase{"000", 16, 10, 4, "0000"},
        ConversionCase{"000", 16, 10, 0, ""},
        ConversionCase{"", 16, 10, 3, "000"},
        // Characters outside the source base are skipped, wherever they stand.
        ConversionCase{"1G2", 16, 10, 0, "18"},
        ConversionCase{"0x1F", 16, 10, 0, "31"},
        ConversionCase{"12-34 5", 10, 10, 0, "12345"},
        ConversionCase{"1921", 2, 10, 0, "3"},
        // No digit left at all: empty, and the width does not apply.
        ConversionCase{"XYZ", 16, 10, 5, ""},
        ConversionCase{"00-+", 10, 10, 4, ""},
        // Too long for the width: exactly the first digit goes, however long the rest.
        ConversionCase{"FF", 16, 2, 8, "11111111"},
        ConversionCase{"1FF", 16, 2, 8, "11111111"},
        ConversionCase{"FFFF", 16, 2, 8, "111111111111111"},
        ConversionCase{"12345", 10, 10, 1, "2345"}));

TEST(ConvertBaseCheckTest, MatchesMachineArithmeticInEveryTargetBase) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 1295 and 60466175 are the largest numbers of two and five base-36 digits, and 60466176 is the
  // first that needs six. The last value is the largest that 64 bits can hold.
  const std::uint64_t values[] = {1, 35, 36, 1295, 60466175, 60466176, 0xFFFFFFFFu,
                                  0x123456789ABCDEF0u, 0xFFFFFFFFFFFFFFFFu};
  for (std::uint64_t value : values) {
    std::string decimal = std::to_string(value);
    for (int base = 2; base <= 36; ++base) {
      std::string expected;
      // Remainders come out lowest digit first, so each one is inserted at the front.
      for (std::uint64_t rest = value; rest != 0; rest /= base) expected.insert(0, 1, kAlphabet[rest % base]);
      std::string output;
      ASSERT_EQ(ConvertBase(decimal, 10, output, static_cast<std::uint8_t>(base), 0), 0);
      EXPECT_EQ(output, expected) << value << " to base " << base;
      // Converts the independently computed text back, so an error made alike in both directions
      // cannot cancel out.
      std::string back;
      ASSERT_EQ(ConvertBase(expected, static_cast<std::uint8_t>(base), back, 10, 0), 0);
      EXPECT_EQ(back, decimal) << value << " from base " << base;
    }
  }
}

TEST(ConvertBaseCheckTest, LongDecimalSurvivesARoundTripThroughBase36) {
  std::string decimal;
  // The digits run 1, 8, 6, 4, 2, 9, 7, 5, 3 and repeat. None is zero, so there is no leading zero
  // for the round trip to lose.
  for (int i = 0; i < 300; ++i) decimal.push_back(static_cast<char>('1' + (i * 7) % 9));
  std::string base36;
  std::string back;
  ASSERT_EQ(ConvertBase(decimal, 10, base36, 36, 0), 0);
  ASSERT_EQ(ConvertBase(base36, 36, back, 10, 0), 0);
  EXPECT_EQ(back, decimal);
}

TEST(ConvertBaseCheckTest, RejectsBasesOutOfRangeLeavingTheOutputAlone) {
  struct Case {
    std::uint8_t source_base;
    std::uint8_t target_base;
    int result;
  };
  // A bad source base gives -1 and a bad target base -2; with both wrong, as in 0 to 0, the answer
  // is -1.
  const Case cases[] = {
      {0, 10, -1}, {37, 10, -1}, {255, 10, -1}, {0, 0, -1},  // the source base is checked first
      {10, 0, -2}, {10, 1, -2},  {10, 37, -2},  {36, 255, -2},
  };
  for (const Case& c : cases) {
    std::string output = "untouched";
    EXPECT_EQ(ConvertBase("12", c.source_base, output, c.target_base, 4), c.result)
        << int{c.source_base} << "->" << int{c.target_base};
    // The input "12" is valid in itself, so an unchanged output shows that the bases are checked
    // before anything is written.
    EXPECT_EQ(output, "untouched") << int{c.source_base} << "->" << int{c.target_base};
  }
}

TEST(ConvertBaseCheckTest, AcceptsTheOuterBases) {
  std::string output;
  EXPECT_EQ(ConvertBase("Z", 36, output, 2, 0), 0);
  // Z is 35, that is 32 + 2 + 1, or 100011 in binary.
  EXPECT_EQ(output, "100011");
  EXPECT_EQ(ConvertBase("100011", 2, output, 36, 0), 0);
  EXPECT_EQ(output, "Z");
}

}  // namespace
}  // namespace ovix
