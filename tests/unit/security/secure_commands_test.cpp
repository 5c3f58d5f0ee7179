/*
 * Checks the exported calls that pass commands straight to the token, without a proxy: sending a
 * command, reading its result, answering a challenge and updating a key. Each test scripts the
 * token's answers in order, makes the call, then looks at what was sent. Reads repeat code 14
 * until the token answers 0xD200, and the hex text reaches the caller only after that. Malformed
 * arguments give -3 with nothing sent, and a token failure gives -1 with the cause in LastError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using testing::Answer;

class SecureCommandsTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
  }
};

// Status 0xD200 ends the reading and is not an error. Any other refusal, even after a good part,
// discards what was gathered.
TEST_F(SecureCommandsTest, GetExeResultCopiesEveryPart) {
  token.Expect({.data = {0x01, 0x02}});
  token.Expect({.data = {0x03}});
  token.Expect({.status = 0xD200});
  char out[64];
  ASSERT_EQ(OX_GetExeResult(out), 0);
  EXPECT_STREQ(out, "010203");
  EXPECT_EQ(token.sent[0].code(), 14);
  EXPECT_EQ(token.sent[0].p2(), 1);

  std::strcpy(out, "untouched");
  token.Expect({.data = {0x01}});
  token.Expect({.status = 0x6A88});
  EXPECT_EQ(OX_GetExeResult(out), -1);
  EXPECT_STREQ(out, "untouched") << "a failed read leaves the caller's buffer alone";
  EXPECT_EQ(LastError(), 0x6A88u);
}

// Parts of every length around the hex encoder's blocks of sixteen, and full ones.
TEST_F(SecureCommandsTest, GetExeResultIsTheHexOfThePartsInOrderAcrossTheirBoundaries) {
  std::vector<std::uint8_t> all;
  for (std::size_t length : {1, 15, 16, 17, 31, 33, 65536, 65535, 2, 65536}) {
    std::vector<std::uint8_t> part(length);
    // The value depends on where the part starts as well as on the place within it, so parts that
    // are swapped, lost or repeated change the text.
    for (std::uint8_t& byte : part) byte = static_cast<std::uint8_t>(all.size() * 7 + (&byte - part.data()) * 13);
    all.insert(all.end(), part.begin(), part.end());
    token.Expect({.data = part});
  }
  token.Expect({.status = 0xD200});
  // The two extra characters are the NUL and one '#' that must survive.
  std::string out(2 * all.size() + 2, '#');
  ASSERT_EQ(OX_GetExeResult(out.data()), 0);
  EXPECT_EQ(out.substr(0, 2 * all.size()), BytesToHex(all));
  EXPECT_EQ(out[2 * all.size()], '\0');
  EXPECT_EQ(out[2 * all.size() + 1], '#') << "nothing is written past the NUL";
}

TEST_F(SecureCommandsTest, AFailedGetExeResultLeavesTheCallersTextAsItWas) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::uint32_t error;
  };
  const std::vector<std::uint8_t> full(65536, 0x6B);
  const Case cases[] = {
      {"the first part refused", {{.status = 0x6A88}}, 0x6A88},
      {"a continuation refused", {{.data = full}, {.data = full}, {.status = 0x6A82}}, 0x6A82},
      {"a continuation failing", {{.data = full}, {.fails = true}}, 3},
      {"a part too long for the buffer", {{.data = full}, {.data = std::vector<std::uint8_t>(65537)}}, 4},
  };
  for (const Case& c : cases) {
    for (const Answer& answer : c.answers) token.Expect(answer);
    // A full part takes 131072 hex characters, so one copied out before the failure would show in
    // this buffer.
    std::string out(3 * 65536, '#');
    EXPECT_EQ(OX_GetExeResult(out.data()), -1) << c.what;
    EXPECT_EQ(out, std::string(3 * 65536, '#')) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
  }
}

TEST_F(SecureCommandsTest, ClientExeSafeCmdSendsTheBytesAsALongWrite) {
  ASSERT_EQ(OX_ClientExeSafeCmd("a1B2c3"), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 13);
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].p2(), 0);
  EXPECT_THAT(token.sent[0].data, ElementsAre(0xA1, 0xB2, 0xC3));

  token.sent.clear();
  ASSERT_EQ(OX_ClientExeSafeCmd(""), 0);
  ASSERT_EQ(token.sent.size(), 1u) << "an empty text sends an empty command";
  EXPECT_TRUE(token.sent[0].data.empty());

  token.sent.clear();
  const std::string long_command = BytesToHex(std::vector<std::uint8_t>(70000, 0x3C));
  // Status 0xD201 in answer to the first part lets the next one follow; it is not a failure.
  token.Expect({.status = 0xD201});
  ASSERT_EQ(OX_ClientExeSafeCmd(long_command.c_str()), 0);
  ASSERT_EQ(token.sent.size(), 2u);
  EXPECT_EQ(token.sent[1].code(), 32);
  // The first part takes 65536 of the 70000 bytes, which leaves 4464 for code 32.
  EXPECT_EQ(token.sent[1].data.size(), 70000u - 65536u);

  token.Expect({.status = 0x6988});
  EXPECT_EQ(OX_ClientExeSafeCmd("00"), -1);
  EXPECT_EQ(LastError(), 0x6988u);
}

// The order is fixed: the challenge goes out as code 10, and only when it is accepted do the code
// 14 reads begin. The challenge must be exactly 32 hex digits, 16 bytes.
TEST_F(SecureCommandsTest, ClientGenerateInsideAuthSendsTheChallengeThenReadsTheAnswer) {
  const std::string challenge = "00112233445566778899AABBCCDDEEFF";
  token.Expect({});
  token.Expect({.data = {0xDE, 0xAD}});
  token.Expect({.status = 0xD200});
  char out[64];
  ASSERT_EQ(OX_ClientGenerateInsideAuth(challenge.c_str(), out), 0);
  EXPECT_STREQ(out, "DEAD");
  ASSERT_EQ(token.sent.size(), 3u);
  EXPECT_EQ(token.sent[0].code(), 10);
  EXPECT_EQ(token.sent[0].data, HexToBytes(challenge));
  EXPECT_EQ(token.sent[1].code(), 14);

  token.sent.clear();
  token.Expect({.status = 0x6A80});
  EXPECT_EQ(OX_ClientGenerateInsideAuth(challenge.c_str(), out), -1);
  EXPECT_EQ(token.sent.size(), 1u) << "a refused challenge reads no answer";

  token.sent.clear();
  for (std::size_t length : {31, 33, 0}) {
    EXPECT_EQ(OX_ClientGenerateInsideAuth(std::string(length, 'A').c_str(), out), -3) << length;
  }
  EXPECT_TRUE(token.sent.empty());
}

TEST_F(SecureCommandsTest, ClientUpdateKeyTakesAtMost256Bytes) {
  const std::string longest(512, 'F');
  ASSERT_EQ(OX_ClientUpdateKey(longest.c_str()), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 11);
  EXPECT_EQ(token.sent[0].data, std::vector<std::uint8_t>(256, 0xFF));

  token.sent.clear();
  // A marker value: a refused argument must leave the last error as it was.
  SetLastError(0x77);
  EXPECT_EQ(OX_ClientUpdateKey(std::string(513, 'F').c_str()), -3);
  EXPECT_EQ(LastError(), 0x77u);
  EXPECT_TRUE(token.sent.empty());
}

}  // namespace
}  // namespace ovix
