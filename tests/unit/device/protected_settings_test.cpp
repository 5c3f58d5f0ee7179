// The clock setting in its four types and the PIN unlock, with the scripted token and
// the scripted proxy together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using testing::Element;
using testing::ElementNames;
using testing::ElementText;
using testing::ReferencePackage;
using testing::ReplyWith;
using Bytes = std::vector<std::uint8_t>;

// Sixteen hex digits, so 8 bytes once decoded. The proxy's reply carries the text and the token's
// command carries the bytes.
const std::string kCiphertext = "C1C2C3C4C5C6C7C8";

class ProtectedSettingsTest : public testing::ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
  }

  // at() throws when the proxy got fewer requests than expected, which fails the test instead of
  // reading past the end.
  std::string Request(std::size_t index) const { return proxy.requests().at(index); }

  // The "数据加密" request at `index`: its key, data and factor.
  void ExpectEncryption(std::size_t index, std::string_view key_id, std::string_view data, std::string_view factor) {
    const std::string request = Request(index);
    EXPECT_EQ(ElementNames(request).at(0), gbk::kDataEncryption);
    EXPECT_EQ(ElementText(request, gbk::kKeyId), key_id);
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), testing::kOpenTokenWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kData), data);
    EXPECT_EQ(ElementText(request, gbk::kFactor), factor);
  }

  // A secure command run through the proxy: random request, "安全命令" with the package,
  // then command 13 carrying the transformed package and `data`.
  void ExpectSecureCommand(std::size_t token_index, std::size_t request_index, std::uint8_t package_type,
                           const Bytes& data) {
    const Bytes package = ReferencePackage(0x56, {package_type}, data);
    EXPECT_EQ(ElementNames(Request(request_index)).at(0), gbk::kSecureCommand);
    EXPECT_EQ(ElementText(Request(request_index), gbk::kData), BytesToHex(package));
    // Guards the two indexes below. A failed ASSERT leaves just this helper, and the calling test
    // carries on.
    ASSERT_GT(token.sent.size(), token_index + 1);
    EXPECT_EQ(token.sent[token_index].code(), 6);
    EXPECT_EQ(token.sent[token_index + 1].code(), 13);
    Bytes expected = package;  // the proxy of these tests hands the package back unchanged
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(token.sent[token_index + 1].data, expected);
  }

  // The proxy's side of a secure command that hands the package back unchanged.
  void AnswerSecureCommand(std::uint8_t package_type, const Bytes& data) {
    // Queues the answer to command 6 and the proxy's reply; command 13 needs no script to succeed.
    // A test that also expects an encryption must queue that reply first, since the proxy answers
    // in queue order.
    token.Expect({.data = testing::kTokenRandom});
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(ReferencePackage(0x56, {package_type}, data)))}));
  }
};

// Seven clock bytes, one check byte and eight filler bytes make the 16-byte block. The check byte
// 40 is the XOR of 20 20 04 13 20 27 50. The ciphertext then becomes the data of a package of type
// 8, and the factor stays empty.
TEST_F(ProtectedSettingsTest, SetClockTypeOneEncryptsTheClockWithItsCheckByteAndRunsASecureCommand) {
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
  AnswerSecureCommand(8, HexToBytes(kCiphertext));
  ASSERT_EQ(OX_SetClock(1, "20200413202750"), 0);

  // The proxy's data travels in whole 16-byte blocks, filled with "80".
  ExpectEncryption(0, "3003", "2020041320275040" + std::string("8080808080808080"), "");
  ExpectSecureCommand(0, 1, 8, HexToBytes(kCiphertext));
}

// The order is fixed by the data: command 6 fetches the random bytes, the proxy needs them as its
// factor, and command 8 carries the resulting ciphertext without any package around it.
TEST_F(ProtectedSettingsTest, SetClockTypeThreeEncryptsUnderFreshRandomBytesAndSendsThePlainCommand) {
  token.Expect({.data = testing::kTokenRandom});
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
  ASSERT_EQ(OX_SetClock(3, "20200413202750"), 0);

  ExpectEncryption(0, "3003", "2020041320275040" + std::string("8080808080808080"), BytesToHex(testing::kTokenRandom));
  ASSERT_EQ(token.sent.size(), 2u);
  EXPECT_EQ(token.sent[0].code(), 6);
  EXPECT_EQ(token.sent[1].code(), 8);
  EXPECT_EQ(token.sent[1].data, HexToBytes(kCiphertext));
}

// Neither type involves the proxy. Type 0 goes out as command 13 and type 2 as command 8, the same
// codes that types 1 and 3 end with. 0x102 has the low byte 2 and so counts as type 2.
TEST_F(ProtectedSettingsTest, SetClockTypesZeroAndTwoSendTheCallersBytes) {
  ASSERT_EQ(OX_SetClock(0, "a1b2c"), 0);
  ASSERT_EQ(OX_SetClock(0x102, "a1b2c"), 0) << "the low byte of the type counts";
  ASSERT_EQ(token.sent.size(), 2u);
  EXPECT_EQ(token.sent[0].code(), 13);
  // An odd last digit is filled with a zero on the right: "a1b2c" becomes A1 B2 C0.
  EXPECT_EQ(token.sent[0].data, (Bytes{0xA1, 0xB2, 0xC0}));
  EXPECT_EQ(token.sent[1].code(), 8);
  EXPECT_EQ(token.sent[1].data, (Bytes{0xA1, 0xB2, 0xC0}));
  EXPECT_TRUE(proxy.requests().empty());
}

// Type 1 takes exactly 14 digits, so 13 and 15 are both refused. Refused arguments give -3 and
// leave the last error as it was, which the 0x1234 set beforehand proves.
TEST_F(ProtectedSettingsTest, SetClockRefusesBeforeAnyExchange) {
  SetLastError(0x1234);
  const std::string too_long(2049, '0');
  for (const auto& [type, text] : std::vector<std::pair<int, std::string>>{
           {1, "2020041320275"}, {1, "202004132027501"}, {3, ""}, {4, "20200413202750"}, {0, too_long},
           {2, too_long}}) {
    EXPECT_EQ(OX_SetClock(type, text.c_str()), -3) << type << " " << text.size();
  }
  EXPECT_EQ(OX_SetClock(0, nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(LastError(), 0x1234u);
}

// The result tells which side failed, -4 for the proxy and -1 for the token, and the last error
// holds the code that side gave. The proxy's "1f" is read as hex.
TEST_F(ProtectedSettingsTest, SetClockFailuresLeaveTheClockUntouched) {
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_SetClock(1, "20200413202750"), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_TRUE(token.sent.empty());

  token.Expect({.status = 0x6985});
  EXPECT_EQ(OX_SetClock(3, "20200413202750"), -1) << "the random request refused";
  // Still the one request from the first call: without random bytes nothing is sent for
  // encryption.
  EXPECT_EQ(proxy.requests().size(), 1u);

  token.sent.clear();
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
  // The token's answers are used in order, so the random bytes must be queued before the refusal
  // meant for command 8.
  token.Expect({.data = testing::kTokenRandom});
  token.Expect({.status = 0x6A80});
  EXPECT_EQ(OX_SetClock(3, "20200413202750"), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
}

// The disk number's 12 digits make 6 bytes, and ten filler bytes complete the block; unlike the
// clock, it gets no check byte. The package type is 5.
TEST_F(ProtectedSettingsTest, UnlockPinEncryptsTheDiskNumberAndRunsItAsASecureCommand) {
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
  AnswerSecureCommand(5, HexToBytes(kCiphertext));
  ASSERT_EQ(OX_UnlockPIN(), 0);

  ExpectEncryption(0, "2353", "123456789012" + std::string("80808080808080808080"), "");
  ExpectSecureCommand(0, 1, 5, HexToBytes(kCiphertext));
}

// Both proxy failures must end the call before the token sees an exchange. With no token known,
// the result is -2.
TEST_F(ProtectedSettingsTest, UnlockPinFailures) {
  proxy.Expect(ReplyWith({Element(gbk::kError, "2b")}));
  EXPECT_EQ(OX_UnlockPIN(), -4);
  EXPECT_EQ(LastError(), 0x2Bu);
  EXPECT_TRUE(token.sent.empty());

  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(256, 'A'))}));
  EXPECT_EQ(OX_UnlockPIN(), -4) << "a ciphertext over 255 characters";
  EXPECT_TRUE(token.sent.empty());

  ForgetToken();
  EXPECT_EQ(OX_UnlockPIN(), -2);
}

}  // namespace
}  // namespace ovix
