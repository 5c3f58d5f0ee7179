// Upload information, stock information and deletion, with the scripted token and the
// scripted proxy together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using testing::Element;
using testing::ReplyWith;
using testing::SentExchange;
using Bytes = std::vector<std::uint8_t>;

// Eight bytes that share nothing with the padded text below, so a test can tell the proxy's result
// from the caller's text in what the token receives.
const std::string kCiphertext = "C1C2C3C4C5C6C7C8";
// "0123456789" as the proxy receives it: filled with "80" to one 32-digit block.
const std::string kPaddedText = "0123456789" "8080808080808080808080";

class StockDataTest : public testing::ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
    // Unscripted exchanges succeed, random requests get their bytes, and each exchange
    // notes how many proxy requests came before it.
    token.responder = [this](const SentExchange& exchange) {
      // Noted before the answer is given, so the count covers exactly the proxy requests that led
      // up to this exchange.
      proxy_requests_before.push_back(proxy.requests().size());
      return exchange.code() == 6 ? testing::Answer{.data = testing::kTokenRandom} : testing::Answer{};
    };
  }

  // The selected invoice type is kept by the device object and would outlast the test. Clearing it
  // here works even when an ASSERT ends a test early; TokenRefusalsAreMinusOneWithTheStatus
  // depends on no type being selected.
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    ProxyTest::TearDown();
  }

  // at() throws on a missing request, which fails the test instead of reading past the end.
  std::string Request(std::size_t index) const { return proxy.requests().at(index); }

  // The root, key, disk number, data and factor of request `index`.
  std::vector<std::string> EncryptionFields(std::size_t index) const {
    const std::string request = Request(index);
    std::vector<std::string> fields = {testing::ElementNames(request).at(0)};
    for (std::string_view name : {gbk::kKeyId, gbk::kDiskNumber, gbk::kData, gbk::kFactor}) {
      fields.push_back(testing::ElementText(request, name));
    }
    return fields;
  }

  // The list follows the order in which EncryptionFields gathers them; the factor has to be empty.
  void ExpectTextEncrypted(std::size_t index, const std::string& proxy_data) const {
    EXPECT_THAT(EncryptionFields(index),
                ElementsAre(gbk::kDataEncryption, "3000", testing::kOpenTokenWireDisk, proxy_data, ""));
  }

  // The proxy hands the package back unchanged, so the token gets it as built.
  void AnswerPackage(std::uint8_t type, const Bytes& data) {
    // Queue this after the reply for an encryption, if there is one, since the package request
    // comes second. The random bytes need no script here because the responder supplies them.
    const Bytes package = testing::ReferencePackage(0x56, {type}, data);
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(package))}));
  }

  // Request `index` asks for the package of `type` over `data`, and the token's last
  // two exchanges are the random request and command 13 with package and data.
  void ExpectPackagedCommand(std::size_t index, std::uint8_t type, const Bytes& data) const {
    // Built again from the same arguments as in AnswerPackage, so both calls must name the same
    // type and data.
    const Bytes package = testing::ReferencePackage(0x56, {type}, data);
    EXPECT_EQ(testing::ElementNames(Request(index)).at(0), gbk::kSecureCommand);
    EXPECT_EQ(testing::ElementText(Request(index), gbk::kData), BytesToHex(package));
    // The line after next reads the exchange before the last. This ASSERT leaves only the helper,
    // and the calling test goes on.
    ASSERT_GE(token.sent.size(), 2u);
    const SentExchange& command = token.sent.back();
    EXPECT_EQ(token.sent[token.sent.size() - 2].code(), 6);
    EXPECT_EQ(command.code(), 13);
    EXPECT_EQ(command.p1(), 0);
    Bytes expected = package;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(command.data, expected);
  }

  // One entry per token exchange that the responder answered. A test that runs several cases
  // clears it together with token.sent.
  std::vector<std::size_t> proxy_requests_before;
};

// Several of these calls have arguments that would give -3 with an open token, such as upload kind
// 2 or stock mode 9. Getting -2 shows that the token is checked first.
TEST_F(StockDataTest, EveryExportNeedsAnOpenTokenFirst) {
  ForgetToken();
  SetLastError(0x1234);
  char out[8] = "kept";
  EXPECT_EQ(OX_DeleteData(1, nullptr), -2);
  EXPECT_EQ(OX_UpdateUploadInfo(2, nullptr), -2);
  EXPECT_EQ(OX_UpdateStockInfo(9, "00"), -2);
  EXPECT_EQ(OX_WriteCommonData(""), -2);
  EXPECT_EQ(OX_ReadCommonDataIndex(out), -2);
  EXPECT_EQ(OX_ReadCommonData("0", nullptr), -2);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(LastError(), 0x1234u);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
}

// The text goes out unchanged as command 13, with an odd last digit completed by a zero: "a1B2c"
// becomes A1 B2 C0.
TEST_F(StockDataTest, DeleteDataModeZeroSendsThePreparedCommand) {
  char text[] = "a1B2c";
  ASSERT_EQ(OX_DeleteData(0, text), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 13);
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].p2(), 0);
  EXPECT_THAT(token.sent[0].data, ElementsAre(0xA1, 0xB2, 0xC0));

  // 2048 digits are the longest text accepted and make 1024 bytes. The string is not const because
  // the export takes a plain char pointer.
  std::string longest(2048, '7');
  ASSERT_EQ(OX_DeleteData(0, longest.data()), 0);
  EXPECT_EQ(token.sent[1].data, Bytes(1024, 0x77));
  EXPECT_TRUE(proxy.requests().empty());
}

// The text is not even checked in this mode, so null is accepted, while mode 0 refuses it.
TEST_F(StockDataTest, DeleteDataModeOneRunsAPackageOverNoDataWhateverTheText) {
  char text[] = "not used";
  for (char* given : {text, static_cast<char*>(nullptr)}) {
    token.sent.clear();
    AnswerPackage(12, {});
    ASSERT_EQ(OX_DeleteData(1, given), 0);
    ASSERT_EQ(token.sent.size(), 2u);
    // The proxy's request list is not cleared between the two rounds, so the newest request is the
    // one to check.
    ExpectPackagedCommand(proxy.requests().size() - 1, 12, {});
    EXPECT_EQ(token.sent[1].data.size(), 512u);
    // Bytes 7 to 21 of the package hold the type, 12 or 0x0C, followed by fourteen zeros.
    EXPECT_THAT(Bytes(token.sent[1].data.begin() + 7, token.sent[1].data.begin() + 22),
                ElementsAre(0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  }

  token.sent.clear();
  // The package can only be built once the token has given its random bytes, so that one exchange
  // has already happened when the proxy reports its error.
  proxy.Expect(ReplyWith({Element(gbk::kError, "2b")}));
  EXPECT_EQ(OX_DeleteData(1, text), -4);
  EXPECT_EQ(LastError(), 0x2Bu);
  ASSERT_EQ(token.sent.size(), 1u) << "only the random request reaches the token";
  EXPECT_EQ(token.sent[0].code(), 6);
}

// 2049 digits is one over the limit. An unknown mode is refused with and without a text, and none
// of the refusals touches the last error.
TEST_F(StockDataTest, DeleteDataRefusesBeforeAnyExchange) {
  SetLastError(0x1234);
  std::string too_long(2049, '0');
  char text[] = "00";
  EXPECT_EQ(OX_DeleteData(0, too_long.data()), -3);
  EXPECT_EQ(OX_DeleteData(0, nullptr), -3);
  EXPECT_EQ(OX_DeleteData(2, text), -3);
  EXPECT_EQ(OX_DeleteData(2, nullptr), -3);
  EXPECT_EQ(OX_DeleteData(255, text), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(LastError(), 0x1234u);
}

// 0x100 has the low byte 0 and acts as kind 0. An empty text is not skipped: it still makes one
// exchange, without data.
TEST_F(StockDataTest, UploadKindZeroSendsAnyTextWithTheKindAsP1) {
  ASSERT_EQ(OX_UpdateUploadInfo(0, "abc"), 0);
  ASSERT_EQ(OX_UpdateUploadInfo(0x100, ""), 0) << "the low byte of the kind counts";
  ASSERT_EQ(token.sent.size(), 2u);
  for (const SentExchange& exchange : token.sent) {
    EXPECT_EQ(exchange.code(), 34);
    EXPECT_EQ(exchange.p1(), 0);
    EXPECT_EQ(exchange.p2(), 0);
  }
  EXPECT_THAT(token.sent[0].data, ElementsAre(0xAB, 0xC0));
  EXPECT_TRUE(token.sent[1].data.empty());
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(StockDataTest, UploadOverOneExchangeTravelsInPartsAndStopsAtARefusedOne) {
  // 2 * 65536 + 3 = 131075 bytes, which need two full parts and one of three bytes.
  Bytes data(2 * 65536 + 3);
  // A period of 251 does not divide the part size, so the parts differ: the second one starts with
  // 65536 % 251 = 25, not 0. A part sent twice or from the wrong offset would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  const std::string text = BytesToHex(data);
  ASSERT_EQ(OX_UpdateUploadInfo(0, text.c_str()), 0);
  ASSERT_EQ(token.sent.size(), 3u);
  EXPECT_EQ(token.sent[0].code(), 34);
  // P2 numbers the parts from 1, and 0 marks the last one. Only the first part uses command 34;
  // the following one goes out as 32.
  EXPECT_EQ(token.sent[0].p2(), 1);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 65536), token.sent[0].data);
  EXPECT_EQ(token.sent[1].code(), 32);
  EXPECT_EQ(token.sent[1].p2(), 2);
  EXPECT_EQ(token.sent[2].p2(), 0);
  EXPECT_EQ(Bytes(data.end() - 3, data.end()), token.sent[2].data);

  struct Case {
    std::vector<std::uint16_t> statuses;
    std::uint32_t last_error;
  };
  // In the first case the first part is refused and nothing more is sent. In the second case
  // 0xD201 lets the transfer go on, and the refusal of the second part ends it and becomes the
  // last error.
  for (const Case& c : {Case{{0x6A80}, 0x6A80}, Case{{0xD201, 0x5200}, 0x5200}}) {
    token.sent.clear();
    for (std::uint16_t status : c.statuses) token.Expect({.status = status});
    EXPECT_EQ(OX_UpdateUploadInfo(0, text.c_str()), -1);
    EXPECT_EQ(LastError(), c.last_error);
    EXPECT_EQ(token.sent.size(), c.statuses.size()) << "nothing follows the refused part";
  }
}

// With key lengths 5 and 4 only 52 digits pass, against 16 when no type is selected. The
// difference of 36 equals 4 * (5 + 4).
TEST_F(StockDataTest, UploadKindOneNeedsTheLengthOfTheSelectedTypesKeys) {
  InvoiceTypeParameters parameters;
  parameters.KeyLength1 = 5;
  parameters.KeyLength2 = 4;
  Device().RecordSelectedInvoiceType(3, parameters);
  SetLastError(0x1234);
  // One digit below and one above the right length, then the length that holds without a selected
  // type, then an empty text.
  for (std::size_t length : {51u, 53u, 16u, 0u}) {
    EXPECT_EQ(OX_UpdateUploadInfo(1, std::string(length, '1').c_str()), -3) << length;
  }
  EXPECT_TRUE(token.sent.empty());
  EXPECT_EQ(LastError(), 0x1234u);

  ASSERT_EQ(OX_UpdateUploadInfo(1, std::string(52, 'e').c_str()), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].code(), 34);
  EXPECT_EQ(token.sent[0].p1(), 1);
  EXPECT_EQ(token.sent[0].data, Bytes(26, 0xEE));

  // With the selection cleared, the 16 digits refused above are accepted.
  Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
  EXPECT_EQ(OX_UpdateUploadInfo(1, std::string(16, '0').c_str()), 0) << "no type selected: keys of no length";
}

// No package is involved: one encryption request, then one exchange that carries the result under
// the operation's own command. The upload passes its kind 64 on as P1, 0x40, while the stock
// update sends 0.
TEST_F(StockDataTest, ProxyEncryptedTextGoesWithTheOperationsOwnCommand) {
  struct Case {
    const char* name;
    std::function<int()> run;
    std::uint8_t code;
    std::uint8_t p1;
  };
  const Case cases[] = {
      {"upload kind 64", [] { return OX_UpdateUploadInfo(64, "0123456789"); }, 34, 0x40},
      {"stock mode 3", [] { return OX_UpdateStockInfo(3, "0123456789"); }, 35, 0},
  };
  for (const Case& c : cases) {
    token.sent.clear();
    proxy_requests_before.clear();
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
    ASSERT_EQ(c.run(), 0) << c.name;
    // Requests add up over the cases, so the total both locates the newest one and is the count
    // that the only token exchange must have noted.
    const std::size_t requests = proxy.requests().size();
    ExpectTextEncrypted(requests - 1, kPaddedText);
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), c.code);
    EXPECT_EQ(token.sent[0].p1(), c.p1);
    EXPECT_EQ(token.sent[0].data, HexToBytes(kCiphertext));
    EXPECT_THAT(proxy_requests_before, ElementsAre(requests)) << "the encryption comes first";
  }
}

TEST_F(StockDataTest, UploadKind64HoldsAtMost65535ReturnedCharacters) {
  // Two chunks of the caller's text, whose results together make the returned text.
  const std::string text(16384 + 10, '5');
  // 32768 + 32767 = 65535 characters, the most accepted. The count is odd, so the last digit is
  // completed with a zero and the token gets 65536 / 2 = 32768 bytes.
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(32768, 'A'))}));
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(32767, 'B'))}));
  ASSERT_EQ(OX_UpdateUploadInfo(64, text.c_str()), 0);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].data.size(), 32768u);

  token.sent.clear();
  // One character more, 65536 in total. Each result alone would fit, so the limit applies to the
  // joined text.
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(32768, 'A'))}));
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(32768, 'B'))}));
  EXPECT_EQ(OX_UpdateUploadInfo(64, text.c_str()), -4);
  EXPECT_EQ(LastError(), 0x80020009u);
  EXPECT_TRUE(token.sent.empty());

  // The proxy's own error text is read as hexadecimal and replaces the last error from the call
  // before.
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_UpdateUploadInfo(64, "00"), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_TRUE(token.sent.empty());
}

// Only the low-byte kinds 0, 1 and 64 are known; the values tried include the direct neighbours of
// 1 and 64.
TEST_F(StockDataTest, UploadRefusesOtherKindsAndAMissingText) {
  SetLastError(0x1234);
  for (int kind : {2, 63, 65, 128, 255}) EXPECT_EQ(OX_UpdateUploadInfo(kind, "00"), -3) << kind;
  EXPECT_EQ(OX_UpdateUploadInfo(0, nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(LastError(), 0x1234u);
}

// Mode 0 sends command 13 and mode 2 command 35, otherwise alike. 0x102 has the low byte 2 and
// acts as mode 2.
TEST_F(StockDataTest, StockPlainModesSendTheCallersBytes) {
  struct Case {
    int mode;
    std::uint8_t code;
  };
  // 8192 digits are the longest text accepted and make 4096 bytes; StockRefusesBeforeAnyExchange
  // tries 8193.
  const std::string longest(8192, 'f');
  for (const Case& c : {Case{0, 13}, Case{2, 35}, Case{0x102, 35}}) {
    token.sent.clear();
    ASSERT_EQ(OX_UpdateStockInfo(c.mode, "a1B2c"), 0) << c.mode;
    ASSERT_EQ(OX_UpdateStockInfo(c.mode, longest.c_str()), 0) << c.mode;
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].code(), c.code);
    EXPECT_EQ(token.sent[0].p1(), 0);
    EXPECT_EQ(token.sent[0].p2(), 0);
    EXPECT_THAT(token.sent[0].data, ElementsAre(0xA1, 0xB2, 0xC0));
    EXPECT_EQ(token.sent[1].data, Bytes(4096, 0xFF));
  }
  EXPECT_TRUE(proxy.requests().empty());
}

// The package covers the proxy's eight result bytes, not the caller's text, and its type 35 is the
// command that modes 2 and 3 send directly.
TEST_F(StockDataTest, StockModeOneRunsTheProxysBytesBehindAPackage) {
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, kCiphertext)}));
  AnswerPackage(35, HexToBytes(kCiphertext));
  ASSERT_EQ(OX_UpdateStockInfo(1, "0123456789"), 0);
  ASSERT_EQ(proxy.requests().size(), 2u);
  ExpectTextEncrypted(0, kPaddedText);
  ExpectPackagedCommand(1, 35, HexToBytes(kCiphertext));
  // The random request saw one proxy request before it and the command saw two, so the package
  // request lies between them.
  EXPECT_THAT(proxy_requests_before, ElementsAre(1u, 2u)) << "encryption, random, package, command";
}

// Each of these calls reaches the token without the proxy, so the scripted status answers its only
// exchange. The upload text has 16 digits, the length required while no invoice type is selected.
TEST_F(StockDataTest, TokenRefusalsAreMinusOneWithTheStatus) {
  char text[] = "00";
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"delete mode 0", [&] { return OX_DeleteData(0, text); }},
      {"stock mode 0", [] { return OX_UpdateStockInfo(0, "00"); }},
      {"stock mode 2", [] { return OX_UpdateStockInfo(2, "00"); }},
      {"upload kind 1", [] { return OX_UpdateUploadInfo(1, "0011223344556677"); }},
  };
  for (const auto& [name, call] : calls) {
    token.sent.clear();
    token.Expect({.status = 0x6A80});
    EXPECT_EQ(call(), -1) << name;
    EXPECT_EQ(LastError(), 0x6A80u) << name;
    EXPECT_EQ(token.sent.size(), 1u) << name;
  }
}

// The token stays untouched in mode 1 as well, which shows that random bytes are requested only
// after the encryption result has been accepted.
TEST_F(StockDataTest, StockProxyFailuresSendNothingToTheToken) {
  for (int mode : {1, 3}) {
    proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
    EXPECT_EQ(OX_UpdateStockInfo(mode, "00"), -4) << mode;
    EXPECT_EQ(LastError(), 0x1Fu);

    // One character over the limit. The reply is well formed, so it is the length that turns it
    // into a proxy failure.
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(4096, 'A'))}));
    EXPECT_EQ(OX_UpdateStockInfo(mode, "00"), -4) << mode << ": over 4095 returned characters";
    EXPECT_EQ(LastError(), 0x80020009u);
  }
  EXPECT_TRUE(token.sent.empty());
}

TEST_F(StockDataTest, StockRefusesBeforeAnyExchange) {
  SetLastError(0x1234);
  const std::string too_long(8193, '0');
  // The length is checked in the modes that encrypt as well as in the plain ones, before the proxy
  // is asked for anything.
  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(OX_UpdateStockInfo(mode, too_long.c_str()), -3) << mode;
  // -1 has the low byte 255, so it is refused like any other unknown mode.
  for (int mode : {4, 255, -1}) EXPECT_EQ(OX_UpdateStockInfo(mode, "00"), -3) << mode;
  EXPECT_EQ(OX_UpdateStockInfo(2, nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(LastError(), 0x1234u);
}

}  // namespace
}  // namespace ovix
