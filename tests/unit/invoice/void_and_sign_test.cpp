// Voiding and signing, with the scripted token: the exact bytes the token receives for
// each key length of the selected invoice type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

class VoidAndSignTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
  }
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    TokenTest::TearDown();
  }
  void SelectKeyLengths(std::uint8_t first, std::uint8_t second) {
    Device().RecordSelectedInvoiceType(7, {.KeyLength1 = first, .KeyLength2 = second});
  }
};

// The repeating run of sixteen different digits makes a dropped or shifted digit visible in the
// bytes the token receives.
std::string Digits(std::size_t count) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) digits.push_back("0123456789ABCDEF"[i % 16]);
  return digits;
}

TEST_F(VoidAndSignTest, BlankoutSendsTheRequestWithTwoFixedBytesSizedByTheKeyLengths) {
  struct Case {
    std::uint8_t first;
    std::uint8_t second;
    std::size_t digits;
  };
  // The request takes both key lengths and 30 more bytes, two digits each: 2 x (6 + 4 + 30) = 80,
  // and 2 x (255 + 255 + 30) = 1080 at the most.
  for (const Case& c : {Case{6, 4, 80}, Case{0, 0, 60}, Case{255, 255, 1080}}) {
    SCOPED_TRACE(c.digits);
    token.sent.clear();
    SelectKeyLengths(c.first, c.second);
    // One digit too few or too many is refused before anything is sent, so the list of sent
    // commands stays empty.
    for (std::size_t wrong : {c.digits - 1, c.digits + 1}) EXPECT_EQ(OX_BlankoutInvo(Digits(wrong).c_str()), -3);
    EXPECT_TRUE(token.sent.empty());

    ASSERT_EQ(OX_BlankoutInvo(Digits(c.digits).c_str()), 0);
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), 22);
    EXPECT_EQ(token.sent[0].p1(), 0);
    EXPECT_EQ(token.sent[0].p2(), 0);
    Bytes expected = HexToBytes(Digits(c.digits));
    // The caller does not supply these two bytes; the library adds them behind the request.
    expected.insert(expected.end(), {0x02, 0x00});
    EXPECT_EQ(token.sent[0].data, expected);
    EXPECT_EQ(expected.size(), c.first + c.second + 32u);
  }
}

TEST_F(VoidAndSignTest, SignModeOneFramesTheFreeTextBehindTheKey) {
  SelectKeyLengths(6, 4);  // e = 14 bytes, 28 digits
  // The data always fills 480 bytes: 14 of key, 2 of text length, the text, then zeros. That
  // leaves 480 - 14 - 2 = 464 bytes for the longest text.
  for (const std::string& free_text : {std::string("ABC"), std::string(), std::string(464, 'z')}) {
    SCOPED_TRACE(free_text.size());
    token.sent.clear();
    ASSERT_EQ(OX_SignInvo(1, (Digits(28) + free_text).c_str()), 0);
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), 33);
    EXPECT_EQ(token.sent[0].p1(), 1);
    Bytes expected = HexToBytes(Digits(28));
    // The length goes high byte first: 464 is 0x1D0 and is sent as 01 D0.
    expected.push_back(static_cast<std::uint8_t>(free_text.size() >> 8));
    expected.push_back(static_cast<std::uint8_t>(free_text.size()));
    expected.insert(expected.end(), free_text.begin(), free_text.end());
    expected.resize(480, 0);
    EXPECT_EQ(token.sent[0].data, expected);
  }

  SetLastError(0x1234);
  // The first text ends one digit before the key is complete. The second has one character more
  // than the 464 that fit.
  for (const std::string& text : {Digits(27), Digits(28) + std::string(465, 'z')}) {
    EXPECT_EQ(OX_SignInvo(1, text.c_str()), -3) << text.size();
  }
  EXPECT_EQ(OX_SignInvo(2, Digits(28).c_str()), -3);
  EXPECT_EQ(OX_SignInvo(0, nullptr), -3);
  // The one command counted here is left from the last round of the loop above.
  EXPECT_EQ(token.sent.size(), 1u) << "nothing more was sent";
  EXPECT_EQ(LastError(), 0x1234u);
}

TEST_F(VoidAndSignTest, SignModeZeroSendsTheBytesAsALongWrite) {
  ASSERT_EQ(OX_SignInvo(0, ""), 0);
  // 0x100 has a low byte of zero and so means mode 0. The digits make 65600 bytes, sent as 65536
  // and 64.
  ASSERT_EQ(OX_SignInvo(0x100, Digits(2 * 65600).c_str()), 0) << "the low byte of the mode counts";
  // One command carries the empty text and two carry the long one, so empty input still reaches
  // the token.
  ASSERT_EQ(token.sent.size(), 3u);
  EXPECT_EQ(token.sent[0].code(), 33);
  EXPECT_TRUE(token.sent[0].data.empty());
  EXPECT_EQ(token.sent[1].p1(), 0);
  EXPECT_EQ(token.sent[1].p2(), 1);
  EXPECT_EQ(token.sent[1].data.size(), 65536u);
  EXPECT_EQ(token.sent[2].code(), 32);
  EXPECT_EQ(token.sent[2].data.size(), 64u);
}

TEST_F(VoidAndSignTest, RefusalsAndAClosedToken) {
  token.Expect({.status = 0x6A88});
  // With no type selected both key lengths are zero, and 60 digits are the right size. The refusal
  // therefore comes from the token and not from the length check.
  EXPECT_EQ(OX_BlankoutInvo(Digits(60).c_str()), -1);
  EXPECT_EQ(LastError(), 0x6A88u);
  EXPECT_EQ(OX_BlankoutInvo(nullptr), -3);

  ForgetToken();
  EXPECT_EQ(OX_BlankoutInvo(Digits(60).c_str()), -2);
  EXPECT_EQ(OX_SignInvo(0, ""), -2);
}

}  // namespace
}  // namespace ovix
