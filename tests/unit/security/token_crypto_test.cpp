/*
 * Checks the padding helpers and the two exported calls that encrypt or decrypt through the token.
 * Data travels in rounds: code 30 carries a part of at most 512 bytes, code 14 fetches its answer,
 * and the next part starts after the bytes that were answered. The fixture stands in for the
 * cipher by complementing each byte, so expected results can be worked out by hand, and it can cut
 * answers short. OX_DataEnDecrypt allocates its result, which the tests release with
 * OX_FreeMemory.
 */
#include "security/token_crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using testing::Answer;
using testing::SentExchange;

// Lengths that are already a multiple of 16, zero included, get no marker at all: 16 stays 16,
// while 17 becomes 32.
TEST(PaddingTest, PadsToSixteenWithAMarker) {
  struct Case {
    std::size_t length;
    std::size_t padded;
  };
  for (const Case c : {Case{0, 0}, Case{5, 16}, Case{15, 16}, Case{16, 16}, Case{17, 32}, Case{1000, 1008}}) {
    std::vector<std::uint8_t> bytes(c.length, 0x41);
    AddPadding(bytes);
    ASSERT_EQ(bytes.size(), c.padded) << c.length;
    // Without padding there is no byte at c.length to look at.
    if (c.padded != c.length) {
      EXPECT_EQ(bytes[c.length], 0x80);
      EXPECT_TRUE(std::all_of(bytes.begin() + c.length + 1, bytes.end(), [](auto b) { return b == 0; }));
    }
  }
}

// The cut is made at the last 0x80, whatever follows it, so an earlier 0x80 in the data stays.
// Bytes with no marker are removed altogether.
TEST(PaddingTest, RemovesFromTheLastMarkerOn) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> kept;
  };
  const Case cases[] = {
      {{0x41, 0x42, 0x80, 0, 0}, {0x41, 0x42}},
      {{0x41, 0x42, 0x43}, {}},
      {{0x41, 0x80, 0x42, 0x80}, {0x41, 0x80, 0x42}},
      {{0x80}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = c.bytes;
    RemovePadding(bytes);
    EXPECT_EQ(bytes, c.kept) << BytesToHex(c.bytes);
  }
}

// A token that "encrypts" by complementing each byte and can answer short.
class TokenCryptoTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
    // Set only after OpenToken, so the exchanges of opening do not pass through it. Code 30 stores
    // its bytes and gets an empty answer; any other code gets the complement of what was stored,
    // cut to answer_limit_.
    token.responder = [this](const SentExchange& exchange) {
      if (exchange.code() == 30) {
        pending_ = exchange.data;
        return Answer{};
      }
      std::vector<std::uint8_t> answer = pending_;
      if (answer_limit_ < answer.size()) answer.resize(answer_limit_);
      for (auto& byte : answer) byte = static_cast<std::uint8_t>(~byte);
      return Answer{.data = answer};
    };
  }

  // Counts only code 30, so the reads in between do not appear among the lengths.
  std::vector<std::size_t> PartLengths() const {
    std::vector<std::size_t> lengths;
    for (const SentExchange& exchange : token.sent) {
      if (exchange.code() == 30) lengths.push_back(exchange.data.size());
    }
    return lengths;
  }

  static std::string Complement(std::vector<std::uint8_t> bytes) {
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    return BytesToHex(bytes);
  }

  std::vector<std::uint8_t> pending_;
  std::size_t answer_limit_ = SIZE_MAX;
};

TEST_F(TokenCryptoTest, EncryptPadsTheTextAndRunsPartsOf512) {
  char* result = nullptr;
  ASSERT_EQ(OX_DataEnDecrypt(0x100, "hello", &result), 0);
  std::vector<std::uint8_t> padded = {'h', 'e', 'l', 'l', 'o', 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_STREQ(result, Complement(padded).c_str());
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[1].code(), 14);
  EXPECT_EQ(token.sent[1].p1(), 0);
  EXPECT_EQ(token.sent[1].p2(), 0);
  // The read asks for as many bytes as the part sent.
  EXPECT_EQ(token.sent[1].offered, 16u);
  OX_FreeMemory(&result);

  token.sent.clear();
  ASSERT_EQ(OX_DataEnDecrypt(0, std::string(1000, 'x').c_str(), &result), 0);
  // 1000 characters are padded to 1008 bytes, sent as 512 and 496.
  EXPECT_EQ(PartLengths(), (std::vector<std::size_t>{512, 496}));
  EXPECT_EQ(std::strlen(result), 2 * 1008u);
  OX_FreeMemory(&result);

  token.sent.clear();
  ASSERT_EQ(OX_DataEnDecrypt(0, "", &result), 0);
  EXPECT_STREQ(result, "");
  // Empty text stays empty after padding, so the token is not used, yet a result still comes back
  // and has to be freed.
  EXPECT_TRUE(token.sent.empty());
  OX_FreeMemory(&result);
}

TEST_F(TokenCryptoTest, DecryptStripsPaddingAndEndsAtAZeroByte) {
  char* result = nullptr;
  // The token complements, so feed it the complement of what should come out.
  ASSERT_EQ(OX_DataEnDecrypt(1, Complement({'A', 'B', 0x80, 0, 0}).c_str(), &result), 0);
  EXPECT_STREQ(result, "AB");
  EXPECT_EQ(token.sent[0].p1(), 1);
  OX_FreeMemory(&result);

  // Mode 7 decrypts just as mode 1 does. Removing the padding leaves A, 0, B, and the text handed
  // back ends at the zero.
  ASSERT_EQ(OX_DataEnDecrypt(7, Complement({'A', 0, 'B', 0x80}).c_str(), &result), 0);
  EXPECT_STREQ(result, "A");
  EXPECT_EQ(token.sent.back().code(), 14);
  OX_FreeMemory(&result);

  token.sent.clear();
  // Decrypting adds no padding, so these 1000 bytes go out as 512 and 488. They come back as 0xFF
  // throughout, with no 0x80 to cut at.
  ASSERT_EQ(OX_DataEnDecrypt(1, std::string(2000, '0').c_str(), &result), 0);
  EXPECT_EQ(PartLengths(), (std::vector<std::size_t>{512, 488}));
  EXPECT_STREQ(result, "") << "no marker leaves nothing";
  OX_FreeMemory(&result);
}

// Each answer moves the position on by 500, not by what was sent: 512 go out of 1008, then the
// remaining 508, then the last 8.
TEST_F(TokenCryptoTest, AShortAnswerSendsTheRestAgain) {
  answer_limit_ = 500;
  std::vector<std::uint8_t> out(1024);
  unsigned int length = 0;
  const std::vector<std::uint8_t> data(1000, 0x11);
  ASSERT_EQ(OX_DataEnDecryptEx(0, data.data(), 1000, out.data(), &length), 0);
  EXPECT_EQ(PartLengths(), (std::vector<std::size_t>{512, 508, 8}));
  EXPECT_EQ(length, 1008u);
}

// An answer of no bytes would leave the position where it was and the same part would be sent
// again, so it counts as a failed reply.
TEST_F(TokenCryptoTest, AnEmptyAnswerFailsInsteadOfLoopingForever) {
  answer_limit_ = 0;
  char* result = nullptr;
  EXPECT_EQ(OX_DataEnDecrypt(0, "abc", &result), -1);
  EXPECT_EQ(LastError(), kStatusReplyCheckFailed);
  EXPECT_EQ(result, nullptr);
}

TEST_F(TokenCryptoTest, ExPadsInEveryModeAndStripsOnlyInModeOne) {
  struct Case {
    int mode;
    std::vector<std::uint8_t> data;
    std::size_t length;
  };
  // Sixteen data bytes, the marker and fifteen zeros, complemented so that the token turns them
  // back into that.
  std::vector<std::uint8_t> ends_in_padding(32, 0x41);
  ends_in_padding[16] = 0x80;
  std::fill(ends_in_padding.begin() + 17, ends_in_padding.end(), 0);
  for (auto& byte : ends_in_padding) byte = static_cast<std::uint8_t>(~byte);
  const Case cases[] = {
      {1, ends_in_padding, 16},
      {0, std::vector<std::uint8_t>(20, 1), 32},
      {2, std::vector<std::uint8_t>(20, 1), 32},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(64, 0xEE);
    unsigned int length = 0;
    ASSERT_EQ(OX_DataEnDecryptEx(c.mode, c.data.data(), static_cast<unsigned>(c.data.size()), out.data(), &length), 0);
    EXPECT_EQ(length, c.length) << c.mode;
    // In mode 1 the sixteen bytes of padding are stripped before the copy, so not even they reach
    // the caller's buffer.
    EXPECT_EQ(out[length], 0xEE) << "nothing written past the result";
  }
}

TEST_F(TokenCryptoTest, FailuresLeaveTheCallersOutputAlone) {
  // Without the responder the token follows the scripted answers again.
  token.responder = nullptr;
  token.Expect({.status = 0x6A80});
  std::vector<std::uint8_t> out(32, 0xEE);
  unsigned int length = 99;
  const std::vector<std::uint8_t> data(16, 1);
  EXPECT_EQ(OX_DataEnDecryptEx(0, data.data(), 16, out.data(), &length), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(out[0], 0xEE);

  // Here the part is accepted and the read is refused, the second place where a round can fail.
  token.Expect({});
  token.Expect({.status = 0x6A81});
  char* result = nullptr;
  EXPECT_EQ(OX_DataEnDecrypt(0, "abc", &result), -1);
  EXPECT_EQ(LastError(), 0x6A81u);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace ovix
