// Secure commands and key renewal: the scripted token and the scripted proxy together,
// so that the order of random request, proxy requests and token commands shows, and
// what each of them receives, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "support/proxy_fixture.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Element;
using testing::ElementNames;
using testing::ElementText;
using testing::ReplyWith;
using Bytes = std::vector<std::uint8_t>;


// The factor 7 is odd, so the values repeat only after 256 bytes and a shifted or swapped stretch
// shows. Different seeds tell the package, the data and the transformed package apart.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class SecureCommandTest : public testing::ProxyTest {
 protected:
  // Every test starts with an open token; the one that needs it closed calls ForgetToken.
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
  }

  // The token's random bytes, then (by the script) whatever follows.
  void ExpectRandom() { token.Expect({.data = testing::kTokenRandom}); }

  int ExeSafeCmd(Bytes package, Bytes data, unsigned char p1 = 0) {
    return OX_ExeSafeCmd(package.data(), package.size(), data.data(), data.size(), p1);
  }

  std::string Request(std::size_t index) const { return proxy.requests().at(index); }
};

// One call makes three steps: random bytes from the token (code 6), a proxy request carrying them
// with the package in hex, and a token command (code 13) holding the proxy's answer followed by
// the data.
TEST_F(SecureCommandTest, ExeSafeCmdHasThePackageTransformedAndSendsItBeforeTheData) {
  struct Case {
    const char* name;
    std::size_t transformed_length;
  };
  const Bytes package = Pattern(512, 1);
  const Bytes data = Pattern(100, 9);
  // The answer is fitted to the 512 bytes of the package: 500 bytes gain 12 zeros and 520 lose
  // their last 8. The data therefore always starts at the same offset.
  for (const Case& c : {Case{"as long", 512}, Case{"shorter: zeros", 500}, Case{"longer: cut", 520}}) {
    SCOPED_TRACE(c.name);
    // The sent list is emptied for each case, but the proxy's requests pile up, so their count is
    // noted before the call and used as an index.
    token.sent.clear();
    const std::size_t requests = proxy.requests().size();
    const Bytes transformed = Pattern(c.transformed_length, 77);
    ExpectRandom();
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(transformed))}));
    ASSERT_EQ(ExeSafeCmd(package, data, 0x42), 0);

    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].code(), 6);
    EXPECT_EQ(token.sent[0].p1(), 16);
    const std::string request = Request(requests);
    EXPECT_THAT(ElementNames(request),
                ElementsAre(gbk::kSecureCommand, "TAG", gbk::kDiskNumber, gbk::kProcessKeyFactor, gbk::kAuthType,
                            gbk::kData));
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), testing::kOpenTokenWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kProcessKeyFactor), BytesToHex(testing::kTokenRandom));
    EXPECT_EQ(ElementText(request, gbk::kAuthType), "0");
    EXPECT_EQ(ElementText(request, gbk::kData), BytesToHex(package));
    Bytes laid_out = transformed;
    // One resize covers all three cases, as it both cuts and fills with zeros.
    laid_out.resize(package.size(), 0);
    EXPECT_EQ(token.sent[1].code(), 13);
    EXPECT_EQ(token.sent[1].p1(), 0x42);
    EXPECT_EQ(token.sent[1].p2(), 0);
    EXPECT_EQ(token.sent[1].data, Joined(laid_out, data));
  }
}

// Package and data make 66112 bytes, more than the 65536 that one part holds. The first part goes
// as code 13 with p2 set to 1, and the remaining 576 bytes follow as code 32 with p2 at 0. A
// payload that fits in one part goes with p2 at 0 at once.
TEST_F(SecureCommandTest, ExeSafeCmdSendsLongDataAsNumberedParts) {
  ExpectRandom();
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(Pattern(512, 3)))}));
  const Bytes data = Pattern(65600, 5);
  ASSERT_EQ(ExeSafeCmd(Pattern(512, 1), data), 0);
  ASSERT_EQ(token.sent.size(), 3u);
  EXPECT_EQ(token.sent[1].code(), 13);
  EXPECT_EQ(token.sent[1].p2(), 1);
  EXPECT_EQ(token.sent[1].data.size(), 65536u);
  EXPECT_EQ(token.sent[2].code(), 32);
  EXPECT_EQ(token.sent[2].p2(), 0);
  EXPECT_EQ(token.sent[2].data.size(), 576u);
}

TEST_F(SecureCommandTest, ExeSafeCmdFailuresSendNothingMore) {
  unsigned char byte = 0;
  // Only one byte exists behind the pointer, so a length beyond 32 bits must be refused before the
  // buffer is read.
  EXPECT_EQ(OX_ExeSafeCmd(&byte, 0x100000000ul, &byte, 1, 0), -3);
  EXPECT_EQ(OX_ExeSafeCmd(&byte, 1, &byte, ULONG_MAX, 0), -3);
  EXPECT_EQ(OX_ExeSafeCmd(nullptr, 1, &byte, 1, 0), -3);
  EXPECT_EQ(OX_ExeSafeCmd(&byte, 1, nullptr, 1, 0), -3);
  EXPECT_TRUE(token.sent.empty());

  // Each failure has its own result: -1 when the token refuses, with its status in LastError, and
  // -4 when the proxy answers with an error element, whose hex text becomes LastError. Each stops
  // the steps that would follow.
  token.Expect({.status = 0x6985});
  EXPECT_EQ(ExeSafeCmd(Pattern(512, 1), {}), -1) << "the random request refused";
  EXPECT_EQ(LastError(), 0x6985u);
  EXPECT_TRUE(proxy.requests().empty());

  token.sent.clear();
  ExpectRandom();
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(ExeSafeCmd(Pattern(512, 1), {}), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_EQ(token.sent.size(), 1u) << "only the random request";

  ExpectRandom();
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "00")}));
  // Here the random request and the proxy succeed and the last command fails; even status 0x9000
  // counts as a refusal.
  token.Expect({.status = 0x9000});
  EXPECT_EQ(ExeSafeCmd(Pattern(512, 1), {}), -1);
  EXPECT_EQ(LastError(), 0x9000u);
}

TEST_F(SecureCommandTest, ExeSafeCmdWithoutAnOpenTokenDoesNothing) {
  ForgetToken();
  EXPECT_EQ(ExeSafeCmd(Pattern(16, 1), {}), -2);
  EXPECT_TRUE(token.sent.empty());
}

// The key id stands in both the header and the ciphertext, so a reply used for the wrong key or
// joined in the wrong order shows in the token's data. For 3000 the three values join to
// 84D4300014 C1C23000 AB, ten bytes.
std::string KeyUpdateReply(std::string_view key) {
  return "<R>" + Element(gbk::kCommandHeader, "84D4" + std::string(key) + "14") +
         Element(gbk::kKeyCiphertext, "C1C2" + std::string(key)) + Element(gbk::kMac, "AB") + "</R>";
}

// The id "0000" stands for the whole list of nine keys, in the order given here. Each key costs
// one proxy request, but one set of random bytes serves them all, and the token gets all the key
// data in a single command.
TEST_F(SecureCommandTest, UpdateKeyRenewsOneKeyOrTheWholeListInOneCommand) {
  struct Case {
    const char* key_id;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"3000", {"3000"}},
      {"0000", {"3900", "3901", "1300", "2353", "3600", "3000", "3001", "3002", "3003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_id);
    token.sent.clear();
    const std::size_t first_request = proxy.requests().size();
    ExpectRandom();
    std::string key_data;
    // Replies are scripted in list order while the expected key data grows alongside, so both
    // depend on the same sequence.
    for (const std::string& key : c.keys) {
      proxy.Expect({{testing::HttpReply(KeyUpdateReply(key))}});
      key_data += "84D4" + key + "14" + "C1C2" + key + "AB";
    }
    std::string key_id = c.key_id;
    std::string factor = "F1";
    ASSERT_EQ(OX_UpdateKey(key_id.data(), factor.data()), 0);

    ASSERT_EQ(proxy.requests().size(), first_request + c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const std::string request = Request(first_request + i);
      EXPECT_EQ(ElementNames(request).at(0), gbk::kKeyUpdate);
      EXPECT_EQ(ElementText(request, gbk::kKeyId), c.keys[i]);
      EXPECT_EQ(ElementText(request, gbk::kCommandHeader), "84D4" + c.keys[i] + "14");
      EXPECT_EQ(ElementText(request, gbk::kRandomNumber), BytesToHex(testing::kTokenRandom));
      EXPECT_EQ(ElementText(request, gbk::kFactor), "F1");
    }
    // Two commands however many keys there are: a renewal split per key could leave the token with
    // only some of them renewed.
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].code(), 6);
    EXPECT_EQ(token.sent[1].code(), 11);
    EXPECT_EQ(token.sent[1].data, HexToBytes(key_data));
  }
}

// A key id must have exactly four characters, and a factor of 21 is too long. These are refused
// before the token is asked for anything.
TEST_F(SecureCommandTest, UpdateKeyRefusals) {
  for (const auto& [key_id, factor] : std::vector<std::pair<std::string, std::string>>{
           {"300", ""}, {"30000", ""}, {"3000", std::string(21, 'f')}}) {
    std::string k = key_id;
    std::string f = factor;
    EXPECT_EQ(OX_UpdateKey(k.data(), f.data()), -3) << key_id << " " << factor.size();
  }
  EXPECT_EQ(OX_UpdateKey(nullptr, nullptr), -3);
  EXPECT_TRUE(token.sent.empty());

  // A failure at the fifth key of the list sends nothing to the token.
  ExpectRandom();
  for (std::string key : {"3900", "3901", "1300", "2353"}) proxy.Expect({{testing::HttpReply(KeyUpdateReply(key))}});
  proxy.Expect(ReplyWith({Element(gbk::kError, "2a")}));
  std::string list = "0000";
  // An empty factor is accepted: the call below gets as far as the proxy's error and returns -4,
  // not -3.
  std::string factor = "";
  EXPECT_EQ(OX_UpdateKey(list.data(), factor.data()), -4);
  EXPECT_EQ(LastError(), 0x2Au);
  EXPECT_EQ(token.sent.size(), 1u) << "only the random request";

  // Key data longer than the token's command takes.
  token.sent.clear();
  ExpectRandom();
  // The header, ciphertext and MAC come to 262 hex digits, 131 bytes, while the nine-key list
  // above needs only 90. The length is known only once the reply is in, so the random request has
  // already been made when -3 comes back.
  proxy.Expect({{testing::HttpReply("<R>" + Element(gbk::kCommandHeader, "84D4300014") +
                                    Element(gbk::kKeyCiphertext, std::string(250, 'C')) + Element(gbk::kMac, "AB") +
                                    "</R>")}});
  std::string key = "3000";
  EXPECT_EQ(OX_UpdateKey(key.data(), factor.data()), -3);
  EXPECT_EQ(token.sent.size(), 1u) << "only the random request";
}

}  // namespace
}  // namespace ovix
