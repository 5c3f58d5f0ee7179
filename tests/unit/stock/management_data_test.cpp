// Writing and sending management data in the four write modes, and the three reads,
// with the scripted token and the scripted proxy together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "proxy/tcp_channel.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using testing::Element;
using testing::ReplyWith;

// What the token received in one exchange, as far as these operations fill it.
struct Sent {
  int code = 0;
  int p1 = 0;
  Bytes data;
  // Equality is what lets ElementsAre compare a whole exchange at once, so a field added here
  // becomes part of each such check.
  bool operator==(const Sent&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed match shows the data as hex
// digits.
void PrintTo(const Sent& sent, std::ostream* os) {
  *os << "{" << sent.code << ", " << sent.p1 << ", " << BytesToHex(sent.data) << "}";
}

// A proxy request: its root and its data element.
struct Request {
  std::string root;
  std::string data;
  bool operator==(const Request&) const = default;
};
void PrintTo(const Request& request, std::ostream* os) { *os << "{" << request.root << ", " << request.data << "}"; }

// `first` is taken by value and extended as a copy, so a test can still use its package or
// ciphertext afterwards.
Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The two results differ in length, 32 digits (16 bytes) and 64 digits (32 bytes), and in content,
// so joining them in the wrong order or dropping one shows up.
const std::string kFirstCipher = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
const std::string kSecondCipher = "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF";
// The caller's texts "A1B2C3" and "D4E5" as the proxy sees them: whole 16-byte blocks.
const std::string kFirstOnWire = "A1B2C3" "80808080808080808080808080";
// Two bytes of text take fourteen filler bytes, as the three bytes above take thirteen: 2 + 14 =
// 16.
const std::string kSecondOnWire = "D4E5" "8080808080808080808080808080";
// The data member stays empty, so a match also requires that the request carries no data.
const Sent kRandomRequest{.code = 6, .p1 = 16};
const std::string kEncryption(gbk::kDataEncryption);
const std::string kSecureCommand(gbk::kSecureCommand);

class ManagementDataTest : public testing::ProxyTest {
 protected:
  // What the last error holds before each test.
  static constexpr std::uint32_t kEarlierStatus = 0x1234;

  // The last error is set after OpenToken, so that nothing the opening leaves there can replace
  // the value that ExpectNothingExchanged looks for.
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
    SetLastError(kEarlierStatus);
  }

  // Queues one proxy reply per ciphertext, in the order the texts are to be encrypted. In mode 1
  // this has to run before TransformsPackage, because the package request follows the encryptions.
  void Encrypts(std::initializer_list<std::string> ciphertexts) {
    for (const std::string& ciphertext : ciphertexts) {
      proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, ciphertext)}));
    }
  }
  // The token's random bytes and a proxy that hands the package over `data` back as it
  // came, so that the command shows the package exactly.
  Bytes TransformsPackage(std::uint8_t package_type, const Bytes& data) {
    // The package is also returned, so the test can look for the same bytes in the proxy request
    // and at the front of the token command.
    const Bytes package = testing::ReferencePackage(0x56, {package_type}, data);
    token.Expect({.data = testing::kTokenRandom});
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(package))}));
    return package;
  }

  // Keeps only the three compared fields of each exchange. P2 and the offered reply size are
  // dropped, so a test that cares about them reads token.sent directly.
  std::vector<Sent> TokenReceived() const {
    std::vector<Sent> received;
    for (const auto& exchange : token.sent) received.push_back({exchange.code(), exchange.p1(), exchange.data});
    return received;
  }
  // Every "数据加密" here is for the open token under the management key, without factor.
  std::vector<Request> ProxyReceived() const {
    // The checks below are EXPECT and not ASSERT, because an ASSERT can only return from a void
    // function. A request without any element makes at(0) throw, which fails the test.
    std::vector<Request> received;
    for (const std::string& text : proxy.requests()) {
      received.push_back({testing::ElementNames(text).at(0), testing::ElementText(text, gbk::kData)});
      // A secure command request carries the package, so the key, disk and factor checks apply to
      // encryptions only.
      if (received.back().root != gbk::kDataEncryption) continue;
      EXPECT_EQ(testing::ElementText(text, gbk::kKeyId), "3000");
      EXPECT_EQ(testing::ElementText(text, gbk::kDiskNumber), testing::kOpenTokenWireDisk);
      EXPECT_EQ(testing::ElementText(text, gbk::kFactor), "");
    }
    return received;
  }

  // Refusals come before any exchange and leave the last error alone.
  void ExpectNothingExchanged() const {
    EXPECT_THAT(TokenReceived(), ::testing::IsEmpty());
    EXPECT_THAT(ProxyReceived(), ::testing::IsEmpty());
    EXPECT_EQ(LastError(), kEarlierStatus);
  }
};

// Mode 0 goes out as command 13 and mode 2 as command 16. The odd digit count is completed with a
// zero: "a1B2c" becomes A1 B2 C0. 0x202 has the low byte 2 and therefore acts as mode 2.
TEST_F(ManagementDataTest, WriteModesZeroAndTwoSendTheCallersBytes) {
  ASSERT_EQ(OX_WriteManageData(0, "a1B2c"), 0);
  ASSERT_EQ(OX_WriteManageData(0x202, "a1B2c"), 0) << "the low byte of the mode counts";
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{13, 0, {0xA1, 0xB2, 0xC0}}, Sent{16, 0, {0xA1, 0xB2, 0xC0}}));
  EXPECT_TRUE(proxy.requests().empty());

  token.sent.clear();
  // 131072 digits are 65536 bytes, the longest text accepted; WriteRefusesBeforeAnyExchange tries
  // one digit more.
  ASSERT_EQ(OX_WriteManageData(2, std::string(131072, 'b').c_str()), 0);
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{16, 0, Bytes(65536, 0xBB)})) << "one exchange";
}

// Four steps in a fixed order: the proxy encrypts the text, the token gives random bytes, the
// proxy transforms the package, and the token gets command 13 with package and ciphertext. The
// package type 0x10 is 16, the command that modes 2 and 3 send directly.
TEST_F(ManagementDataTest, WriteModeOneRunsTheCiphertextAsASecureCommand) {
  Encrypts({kFirstCipher});
  const Bytes package = TransformsPackage(0x10, HexToBytes(kFirstCipher));
  ASSERT_EQ(OX_WriteManageData(1, "A1B2C3"), 0);
  EXPECT_THAT(ProxyReceived(), ElementsAre(Request{kEncryption, kFirstOnWire},
                                           Request{kSecureCommand, BytesToHex(package)}));
  EXPECT_THAT(TokenReceived(), ElementsAre(kRandomRequest, Sent{13, 0, Joined(package, HexToBytes(kFirstCipher))}));
}

// Without a package there is no random request either: one encryption, then one token command with
// the 16 ciphertext bytes alone.
TEST_F(ManagementDataTest, WriteModeThreeSendsTheCiphertextWithItsOwnCommand) {
  Encrypts({kFirstCipher});
  ASSERT_EQ(OX_WriteManageData(3, "A1B2C3"), 0);
  EXPECT_THAT(ProxyReceived(), ElementsAre(Request{kEncryption, kFirstOnWire}));
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{16, 0, HexToBytes(kFirstCipher)}));
}

// Only the package reply is scripted. An empty text skips the encryption request, but mode 1 still
// runs its package over no data and mode 3 still sends command 16 with an empty body.
TEST_F(ManagementDataTest, WriteOfAnEmptyTextEncryptsNothing) {
  const Bytes package = TransformsPackage(0x10, {});
  ASSERT_EQ(OX_WriteManageData(1, ""), 0);
  ASSERT_EQ(OX_WriteManageData(3, ""), 0);
  EXPECT_THAT(ProxyReceived(), ElementsAre(Request{kSecureCommand, BytesToHex(package)}));
  EXPECT_EQ(package.size(), 512u);
  EXPECT_THAT(TokenReceived(), ElementsAre(kRandomRequest, Sent{13, 0, package}, Sent{16, 0, {}}));
}

TEST_F(ManagementDataTest, WriteRefusesBeforeAnyExchange) {
  // Each text here would be accepted in a known mode, so the mode alone causes the refusal.
  EXPECT_EQ(OX_WriteManageData(4, "A1B2C3"), -3);
  EXPECT_EQ(OX_WriteManageData(0xFF, ""), -3);
  // The length limit and the null check hold in all four modes; 131073 is one digit over the
  // limit.
  for (int mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(OX_WriteManageData(mode, std::string(131073, '0').c_str()), -3) << mode;
    EXPECT_EQ(OX_WriteManageData(mode, nullptr), -3) << mode;
  }
  ExpectNothingExchanged();

  // Both arguments are wrong as well, so -2 shows that the open token is checked before the mode
  // and the text.
  ForgetToken();
  EXPECT_EQ(OX_WriteManageData(4, nullptr), -2);
}

// The return value tells who failed, -4 for the proxy and -1 for the token, and the last error
// holds the detail. The proxy's error text is read as hexadecimal: "1f" gives 0x1F.
TEST_F(ManagementDataTest, WriteFailures) {
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_WriteManageData(1, "A1B2C3"), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_TRUE(token.sent.empty()) << "a proxy failure sends nothing to the token";

  // The reply itself is well formed, but 65536 characters is one over the limit, so the result is
  // dropped before anything is sent.
  Encrypts({std::string(65536, 'A')});
  EXPECT_EQ(OX_WriteManageData(3, "A1B2C3"), -4) << "a ciphertext over 65535 characters";
  EXPECT_EQ(LastError(), kProxyReplyIncomplete);
  EXPECT_TRUE(token.sent.empty());

  token.Expect({.status = 0x6A80});
  EXPECT_EQ(OX_WriteManageData(2, "A1B2C3"), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
}

// In these modes the second text is neither sent nor counted: its 20000 digits alone exceed the
// limit of 16384 and the call still succeeds. Mode 2 uses command 26 here, where writing uses 16.
TEST_F(ManagementDataTest, SendModesZeroAndTwoSendTheFirstTextAlone) {
  const std::string unused(20000, 'F');
  ASSERT_EQ(OX_SendManageData(0, "A1B2C3", unused.c_str()), 0);
  ASSERT_EQ(OX_SendManageData(2, "A1B2C3", unused.c_str()), 0);
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{13, 0, {0xA1, 0xB2, 0xC3}}, Sent{26, 0, {0xA1, 0xB2, 0xC3}}));
  EXPECT_TRUE(proxy.requests().empty());
}

// One package covers both ciphertexts joined, 16 + 32 = 48 bytes. Its type 0x1A is 26, the command
// that modes 2 and 3 send directly.
TEST_F(ManagementDataTest, SendModeOneRunsBothCiphertextsAsOneSecureCommand) {
  const Bytes data = Joined(HexToBytes(kFirstCipher), HexToBytes(kSecondCipher));
  ASSERT_EQ(data.size(), 48u);
  // Replies are handed out in request order: first text, second text, then the package.
  Encrypts({kFirstCipher, kSecondCipher});
  const Bytes package = TransformsPackage(0x1A, data);
  ASSERT_EQ(OX_SendManageData(1, "A1B2C3", "D4E5"), 0);
  EXPECT_THAT(ProxyReceived(),
              ElementsAre(Request{kEncryption, kFirstOnWire}, Request{kEncryption, kSecondOnWire},
                          Request{kSecureCommand, BytesToHex(package)}));
  EXPECT_THAT(TokenReceived(), ElementsAre(kRandomRequest, Sent{13, 0, Joined(package, data)}));
}

TEST_F(ManagementDataTest, SendModeThreeSendsBothCiphertextsWithItsOwnCommand) {
  Encrypts({kFirstCipher, kSecondCipher});
  ASSERT_EQ(OX_SendManageData(3, "A1B2C3", "D4E5"), 0);
  EXPECT_THAT(ProxyReceived(),
              ElementsAre(Request{kEncryption, kFirstOnWire}, Request{kEncryption, kSecondOnWire}));
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{26, 0, Joined(HexToBytes(kFirstCipher), HexToBytes(kSecondCipher))}));

  token.sent.clear();
  // One reply is enough, since the empty first text causes no request.
  Encrypts({kSecondCipher});
  ASSERT_EQ(OX_SendManageData(3, "", "D4E5"), 0) << "an empty text adds nothing";
  EXPECT_THAT(TokenReceived(), ElementsAre(Sent{26, 0, HexToBytes(kSecondCipher)}));
}

// Unlike writing, which answers -3, sending reports success for a mode above 3, but reaches
// neither the token nor the proxy.
TEST_F(ManagementDataTest, SendUnknownModeDoesNothing) {
  EXPECT_EQ(OX_SendManageData(4, "A1B2C3", "D4E5"), 0);
  EXPECT_EQ(OX_SendManageData(0x80, "", ""), 0);
  ExpectNothingExchanged();
}

// The limit is 16384 digits, which make 8192 bytes. Modes 0 and 2 count the first text alone,
// modes 1 and 3 the sum: 8192 + 8193 = 16385 is refused. A null text is refused even where it
// would not be sent, as the second one in mode 0.
TEST_F(ManagementDataTest, SendTakesAtMost8192BytesOfText) {
  const std::string half(8192, 'C');
  EXPECT_EQ(OX_SendManageData(0, std::string(16385, 'C').c_str(), ""), -3);
  EXPECT_EQ(OX_SendManageData(2, std::string(16385, 'C').c_str(), ""), -3);
  EXPECT_EQ(OX_SendManageData(1, half.c_str(), (half + "C").c_str()), -3) << "both texts count";
  EXPECT_EQ(OX_SendManageData(3, (half + "C").c_str(), half.c_str()), -3);
  EXPECT_EQ(OX_SendManageData(0, "A1B2C3", nullptr), -3);
  EXPECT_EQ(OX_SendManageData(3, nullptr, "D4E5"), -3);
  ExpectNothingExchanged();

  // Exactly at the limit, 8192 + 8192 = 16384 digits, the call succeeds, with a single request for
  // each text.
  Encrypts({kFirstCipher, kSecondCipher});
  EXPECT_EQ(OX_SendManageData(3, half.c_str(), half.c_str()), 0);
  EXPECT_EQ(proxy.requests().size(), 2u);

  ForgetToken();
  EXPECT_EQ(OX_SendManageData(4, nullptr, nullptr), -2);
}

TEST_F(ManagementDataTest, SendFailures) {
  Encrypts({kFirstCipher});
  proxy.Expect(ReplyWith({Element(gbk::kError, "2b")}));
  EXPECT_EQ(OX_SendManageData(1, "A1B2C3", "D4E5"), -4);
  EXPECT_EQ(LastError(), 0x2Bu);
  EXPECT_EQ(proxy.requests().size(), 2u);
  EXPECT_TRUE(token.sent.empty()) << "the second request's failure discards the first result";

  // The first result is already one character too long, so the second text is never sent to the
  // proxy: the request count goes from 2 to 3, not 4.
  Encrypts({std::string(8192, 'A')});
  EXPECT_EQ(OX_SendManageData(3, "A1B2C3", "D4E5"), -4) << "a ciphertext over 8191 characters";
  EXPECT_EQ(LastError(), kProxyReplyIncomplete);
  EXPECT_EQ(proxy.requests().size(), 3u);
  EXPECT_TRUE(token.sent.empty());

  token.Expect({.status = 0x6A84});
  EXPECT_EQ(OX_SendManageData(2, "A1B2C3", ""), -1);
  EXPECT_EQ(LastError(), 0x6A84u);
}

// The selector's low byte travels as P1, so 0x1C0 arrives as 0xC0. The caller's buffer must hold
// two digits for each of the 65536 bytes offered, plus the terminator: 131073.
TEST_F(ManagementDataTest, ReadManageDataPassesTheSelector) {
  char out[131073];
  token.Expect({.data = {0x00, 0x1C, 0xAB}});
  ASSERT_EQ(OX_ReadManageData(0x1C0, out), 0);
  EXPECT_STREQ(out, "001CAB");
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 17);
  EXPECT_EQ(token.sent[0].p1(), 0xC0);
  EXPECT_EQ(token.sent[0].offered, 65536u);

  // The buffer still holds "001CAB", so this also shows that an empty reply writes a terminator.
  token.Expect({});
  ASSERT_EQ(OX_ReadManageData(5, out), 0);
  EXPECT_STREQ(out, "") << "an empty reply";

  token.Expect({.data = Bytes(65536, 0x7E)});
  ASSERT_EQ(OX_ReadManageData(5, out), 0);
  EXPECT_EQ(std::strlen(out), 131072u) << "the whole buffer the caller provides";
}

// A low byte of 0 yields four bytes as 8 digits, any other kind tried here seven bytes as 14. A
// longer reply is cut, so the 0x99 bytes never appear, and a shorter one is filled with zeros: 20
// 20 for kind 0 becomes "20200000".
TEST_F(ManagementDataTest, ReadLastDeclareDateTakesFourOrSevenBytes) {
  const Bytes date_and_time = {0x20, 0x20, 0x04, 0x13, 0x12, 0x34, 0x56, 0x99, 0x99};
  struct Case {
    int kind;
    Bytes reply;
    const char* digits;
  };
  for (const Case& c : std::vector<Case>{{0, date_and_time, "20200413"},
                                         {0x100, date_and_time, "20200413"},
                                         {1, date_and_time, "20200413123456"},
                                         {7, {0x20, 0x20, 0x04, 0x13}, "20200413000000"},
                                         {0, {0x20, 0x20}, "20200000"},
                                         {2, {}, "00000000000000"}}) {
    token.sent.clear();
    token.Expect({.data = c.reply});
    // Fourteen digits and the terminator, the longest result.
    char out[15];
    ASSERT_EQ(OX_ReadLastDeclareDate(c.kind, out), 0) << c.kind;
    EXPECT_STREQ(out, c.digits) << c.kind;
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), 24);
    EXPECT_EQ(token.sent[0].p1(), c.kind & 0xFF);
    EXPECT_EQ(token.sent[0].offered, 1024u);
  }
}

TEST_F(ManagementDataTest, QuerySummaryReadsUpTo256Bytes) {
  char out[513];
  token.Expect({.data = {0x5A, 0x01}});
  ASSERT_EQ(OX_QuerySummary(out), 0);
  EXPECT_STREQ(out, "5A01");
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 25);
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].offered, 256u);

  // One byte more than was offered. The call fails as a token error and the earlier "5A01" stays
  // in the buffer.
  token.Expect({.data = Bytes(257, 0x01)});
  EXPECT_EQ(OX_QuerySummary(out), -1) << "a reply longer than 256 bytes never overruns";
  EXPECT_EQ(LastError(), 4u);
  EXPECT_STREQ(out, "5A01");
}

TEST_F(ManagementDataTest, RefusedReadsLeaveTheCallersBuffer) {
  const std::vector<std::function<int(char*)>> reads = {
      [](char* out) { return OX_ReadManageData(0, out); },
      [](char* out) { return OX_ReadLastDeclareDate(1, out); },
      [](char* out) { return OX_QuerySummary(out); },
  };
  // Null buffers are refused before any exchange, so this loop has to run before the one that
  // scripts token replies.
  for (const auto& read : reads) EXPECT_EQ(read(nullptr), -3);
  ExpectNothingExchanged();

  for (const auto& read : reads) {
    // Sixteen bytes are enough only because each of these reads is refused and writes nothing; a
    // successful OX_ReadManageData may need far more.
    char out[16] = "untouched";
    token.Expect({.status = 0x6A83});
    EXPECT_EQ(read(out), -1);
    EXPECT_EQ(LastError(), 0x6A83u);
    EXPECT_STREQ(out, "untouched");
  }
  // token.sent is not cleared in the loop, so the total shows one exchange per read and no retry.
  EXPECT_EQ(token.sent.size(), reads.size());

  // A null buffer alone would give -3, so -2 shows that the token check comes first here too.
  ForgetToken();
  for (const auto& read : reads) EXPECT_EQ(read(nullptr), -2);
}

}  // namespace
}  // namespace ovix
