// Writing, querying and deleting invoice sections, with the scripted token and the
// scripted proxy together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "proxy/tcp_channel.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using testing::Element;
using testing::ReplyWith;
using Bytes = std::vector<std::uint8_t>;

// What the last error holds before each test.
constexpr std::uint32_t kEarlierStatus = 0x1234;

// These 32 digits stand for 16 different bytes, so a shifted or shortened ciphertext cannot
// compare equal.
const std::string kCiphertext = "C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0";
// This is decoded from the string above during static initialisation, so it must stay below it.
const Bytes kCipherBytes = HexToBytes(kCiphertext);
// What the caller's section text "A1B2C3" becomes on the wire: whole 16-byte blocks.
const std::string kSectionOnWire = "A1B2C3" "80808080808080808080808080";

class InvoiceSectionTest : public testing::ProxyTest {
 protected:
  // The status is planted last, so that nothing done while opening the token can replace it.
  void SetUp() override {
    ProxyTest::SetUp();
    OpenToken();
    SetLastError(kEarlierStatus);
  }

  // Refusals come before any exchange and leave the last error alone.
  void ExpectNothingExchanged() const {
    EXPECT_TRUE(token.sent.empty());
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(LastError(), kEarlierStatus);
  }
  // The selection goes back to none, because DeleteSelectorsOfTheOtherKinds relies on no type
  // being selected, whatever ran before it.
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    ProxyTest::TearDown();
  }

  // The lengths count bytes, and a delete by key needs twice their sum in digits: 2 and 1 call for
  // six digits.
  void SelectKeyLengths(std::uint8_t first, std::uint8_t second) {
    Device().RecordSelectedInvoiceType(4, {.KeyLength1 = first, .KeyLength2 = second});
  }

  // The codes are listed in sending order, so one comparison checks which commands went out, how
  // many and in what order.
  std::vector<int> TokenCodes() const {
    std::vector<int> codes;
    for (const auto& exchange : token.sent) codes.push_back(exchange.code());
    return codes;
  }
  // The first element name of a request tells an encryption request from a secure command.
  std::vector<std::string> ProxyRoots() const {
    std::vector<std::string> roots;
    for (const std::string& request : proxy.requests()) roots.push_back(testing::ElementNames(request).at(0));
    return roots;
  }

  // The proxy's answers are used in order, so when a test needs both kinds this must be called
  // before AnswerSecureCommand.
  void AnswerEncryption(const std::string& ciphertext = kCiphertext) {
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, ciphertext)}));
  }
  // The random bytes for the package's transformation, and a proxy that hands the
  // package back unchanged.
  void AnswerSecureCommand(std::uint8_t package_type, const Bytes& data) {
    // The token's answer serves the request for random bytes, command 6, which precedes command
    // 13.
    token.Expect({.data = testing::kTokenRandom});
    const Bytes package = testing::ReferencePackage(0x56, {package_type}, data);
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, BytesToHex(package))}));
  }

  // The "数据加密" request at `index` under the management key.
  void ExpectEncryptionOf(std::size_t index, std::string_view data_on_wire, std::string_view factor) {
    // The index counts from the start of the test, since the proxy's requests are not emptied
    // between calls as token.sent is.
    const std::string request = proxy.requests().at(index);
    EXPECT_EQ(testing::ElementNames(request).at(0), gbk::kDataEncryption);
    EXPECT_EQ(testing::ElementText(request, gbk::kKeyId), "3000");
    EXPECT_EQ(testing::ElementText(request, gbk::kDiskNumber), testing::kOpenTokenWireDisk);
    EXPECT_EQ(testing::ElementText(request, gbk::kData), data_on_wire);
    EXPECT_EQ(testing::ElementText(request, gbk::kFactor), factor);
  }
  // The package of the secure command at request `index`, and what command 13 carried.
  void ExpectPackaged(std::size_t index, std::uint8_t package_type, const Bytes& data) {
    // The expected package is built again from the same type and data as in AnswerSecureCommand,
    // so both calls must be given equal arguments.
    const Bytes package = testing::ReferencePackage(0x56, {package_type}, data);
    EXPECT_EQ(testing::ElementText(proxy.requests().at(index), gbk::kData), BytesToHex(package));
    // Command 13 carries the package followed directly by the data it was built over.
    Bytes command = package;
    command.insert(command.end(), data.begin(), data.end());
    EXPECT_EQ(token.sent.back().code(), 13);
    EXPECT_EQ(token.sent.back().p1(), 0);
    EXPECT_EQ(token.sent.back().data, command);
  }
};

TEST_F(InvoiceSectionTest, WriteModesZeroAndTwoSendTheCallersBytes) {
  ASSERT_EQ(OX_WriteInvoSection(0, 9, "a1b2C3"), 0);
  // 0x102 counts as mode 2 and 0x105 as flag 5, which arrives as p1. In mode 0 the flag 9 does not
  // appear in the command at all.
  ASSERT_EQ(OX_WriteInvoSection(0x102, 0x105, "a1b2C3"), 0) << "the low bytes of mode and flag count";
  EXPECT_THAT(TokenCodes(), ElementsAre(13, 27));
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[1].p1(), 5);
  for (const auto& exchange : token.sent) EXPECT_EQ(exchange.data, (Bytes{0xA1, 0xB2, 0xC3}));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(InvoiceSectionTest, WriteModeOneRunsTheCiphertextAsASecureCommandWhateverTheFlag) {
  AnswerEncryption();
  // 0x1B is 27, the code that modes 2 and 3 send directly. Here it travels inside the package
  // instead.
  AnswerSecureCommand(0x1B, kCipherBytes);
  ASSERT_EQ(OX_WriteInvoSection(1, 1, "A1B2C3"), 0);

  EXPECT_THAT(ProxyRoots(), ElementsAre(gbk::kDataEncryption, gbk::kSecureCommand));
  // The flag is 1, which in mode 3 would bring a factor of random bytes, yet the factor stays
  // empty.
  ExpectEncryptionOf(0, kSectionOnWire, "");
  EXPECT_THAT(TokenCodes(), ElementsAre(6, 13));
  ExpectPackaged(1, 0x1B, kCipherBytes);
}

TEST_F(InvoiceSectionTest, WriteModeThreeTakesItsFactorFromTheFlag) {
  AnswerEncryption();
  ASSERT_EQ(OX_WriteInvoSection(3, 0, "A1B2C3"), 0);
  ExpectEncryptionOf(0, kSectionOnWire, "");
  ASSERT_THAT(TokenCodes(), ElementsAre(27));
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].data, kCipherBytes);

  token.sent.clear();
  // With flag 1 the token gives its random bytes first, because they are the factor of the
  // encryption request.
  token.Expect({.data = testing::kTokenRandom});
  AnswerEncryption();
  ASSERT_EQ(OX_WriteInvoSection(3, 1, "A1B2C3"), 0);
  // The index is 1 since the request of the flag 0 call is still in the proxy's list.
  ExpectEncryptionOf(1, kSectionOnWire, BytesToHex(testing::kTokenRandom));
  ASSERT_THAT(TokenCodes(), ElementsAre(6, 27));
  EXPECT_EQ(token.sent[0].p1(), 16) << "16 random bytes";
  EXPECT_EQ(token.sent[1].p1(), 1);
  EXPECT_EQ(token.sent[1].data, kCipherBytes);

  token.sent.clear();
  // The section text is ignored, but command 27 still goes out with an empty data phase.
  ASSERT_EQ(OX_WriteInvoSection(3, 2, "A1B2C3"), 0);
  EXPECT_EQ(proxy.requests().size(), 2u) << "flag 2 asks the proxy for nothing";
  ASSERT_THAT(TokenCodes(), ElementsAre(27));
  EXPECT_EQ(token.sent[0].p1(), 2);
  EXPECT_TRUE(token.sent[0].data.empty());
}

TEST_F(InvoiceSectionTest, WriteUnknownModeDoesNothing) {
  // An unknown mode counts as success here, whereas the delete answers -3 to mode 4.
  EXPECT_EQ(OX_WriteInvoSection(4, 0, "A1B2C3"), 0);
  EXPECT_EQ(OX_WriteInvoSection(0xFF, 1, ""), 0);
  ExpectNothingExchanged();
}

TEST_F(InvoiceSectionTest, WriteTakesAtMost16384DigitsInEveryMode) {
  const std::string too_long(16385, 'A');
  // Flag 2 in mode 3 sends no data, and still the length of its text is checked.
  for (int mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(OX_WriteInvoSection(mode, 0, too_long.c_str()), -3) << mode;
    EXPECT_EQ(OX_WriteInvoSection(mode, 2, too_long.c_str()), -3) << mode;
  }
  EXPECT_EQ(OX_WriteInvoSection(2, 0, nullptr), -3);
  ExpectNothingExchanged();

  // The limit itself is accepted: 16384 digits give 8192 bytes.
  ASSERT_EQ(OX_WriteInvoSection(2, 0, std::string(16384, 'A').c_str()), 0);
  EXPECT_EQ(token.sent.at(0).data, Bytes(8192, 0xAA));
}

TEST_F(InvoiceSectionTest, WriteFailures) {
  // The proxy's error text is read as hex, so "1f" becomes the last error 0x1F and the call
  // returns -4.
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_WriteInvoSection(3, 0, "A1B2C3"), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_TRUE(token.sent.empty()) << "a proxy failure sends nothing to the token";

  AnswerEncryption(std::string(8192, 'A'));
  EXPECT_EQ(OX_WriteInvoSection(1, 0, "A1B2C3"), -4) << "a ciphertext over 8191 characters";
  EXPECT_EQ(LastError(), kProxyReplyIncomplete);
  EXPECT_TRUE(token.sent.empty());

  token.Expect({.status = 0x6985});
  EXPECT_EQ(OX_WriteInvoSection(3, 1, "A1B2C3"), -1) << "the random request refused";
  EXPECT_EQ(LastError(), 0x6985u);
  // The two requests belong to the calls above. Without its random bytes the write does not go on
  // to the encryption.
  EXPECT_EQ(proxy.requests().size(), 2u);

  // The refusal scripted for the token comes after the data was sent, so the bytes can still be
  // checked below.
  AnswerEncryption(std::string(8191, 'A'));
  token.Expect({.status = 0x6A80});
  EXPECT_EQ(OX_WriteInvoSection(3, 0, "A1B2C3"), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
  // 8191 digits are an odd number: they fill 4095 bytes, and the last digit 'A' becomes the high
  // half of a 4096th byte, 0xA0.
  Bytes accepted(4096, 0xAA);
  accepted.back() = 0xA0;
  EXPECT_EQ(token.sent.back().data, accepted) << "8191 characters are accepted";

  ForgetToken();
  // The missing token is reported before the null text, which would give -3 with a token open.
  EXPECT_EQ(OX_WriteInvoSection(0, 0, nullptr), -2);
}

TEST_F(InvoiceSectionTest, QueryReadsTheSectionsOfKindsZeroToTwo) {
  // The size is two digits for each of 65536 bytes, plus the NUL.
  char out[131073];
  // 0x102 is kind 2 by its low byte, so its answer and its p1 are those of kind 2.
  for (int kind : {0, 1, 2, 0x102}) {
    token.sent.clear();
    token.Expect({.data = {0x0A, 0x1B, static_cast<std::uint8_t>(kind)}});
    ASSERT_EQ(OX_QueryInvoSection(kind, out), 0) << kind;
    ASSERT_EQ(token.sent.size(), 1u);
    EXPECT_EQ(token.sent[0].code(), 28);
    EXPECT_EQ(token.sent[0].p1(), kind & 0xFF);
    EXPECT_EQ(token.sent[0].offered, 65536u);
    EXPECT_EQ(out, "0A1B" + BytesToHex(Bytes{static_cast<std::uint8_t>(kind)}));
  }

  token.Expect({.data = Bytes(65536, 0x5C)});
  ASSERT_EQ(OX_QueryInvoSection(1, out), 0);
  EXPECT_EQ(std::strlen(out), 131072u) << "the whole buffer the caller provides";
}

TEST_F(InvoiceSectionTest, QueryRefusals) {
  char out[64] = "untouched";
  // Kind 3 is the first above the known ones and is refused without asking the token.
  EXPECT_EQ(OX_QueryInvoSection(3, out), -3);
  EXPECT_EQ(OX_QueryInvoSection(0, nullptr), -3);
  ExpectNothingExchanged();

  token.Expect({.status = 0x6A83});
  EXPECT_EQ(OX_QueryInvoSection(2, out), -1);
  EXPECT_EQ(LastError(), 0x6A83u);
  EXPECT_STREQ(out, "untouched");

  ForgetToken();
  // Both arguments are wrong as well, and -2 still wins, so the token is checked first.
  EXPECT_EQ(OX_QueryInvoSection(3, nullptr), -2);
}

TEST_F(InvoiceSectionTest, DeleteByInvoiceKeyEncryptsTheKeyBehindItsLength) {
  // Lengths 2 and 1 make a key of three bytes, so the selector is the byte 03 followed by the key
  // in upper case. These 4 bytes are filled up with twelve 0x80 to a block of 16.
  SelectKeyLengths(2, 1);
  AnswerEncryption();
  // 0x1D is 29, the code that modes 2 and 3 send directly.
  AnswerSecureCommand(0x1D, kCipherBytes);
  ASSERT_EQ(OX_DeleteUnusedInvoSection(1, 0, "1a2B3c"), 0);
  EXPECT_THAT(ProxyRoots(), ElementsAre(gbk::kDataEncryption, gbk::kSecureCommand));
  ExpectEncryptionOf(0, "031A2B3C" "808080808080808080808080", "");
  EXPECT_THAT(TokenCodes(), ElementsAre(6, 13));
  ExpectPackaged(1, 0x1D, kCipherBytes);

  token.sent.clear();
  AnswerEncryption();
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 0, "1A2B3C"), 0);
  // The mode 1 call left two requests, so this one has index 2.
  ExpectEncryptionOf(2, "031A2B3C" "808080808080808080808080", "");
  ASSERT_THAT(TokenCodes(), ElementsAre(29));
  EXPECT_EQ(token.sent[0].p1(), 0);
  EXPECT_EQ(token.sent[0].data, kCipherBytes);
}

TEST_F(InvoiceSectionTest, DeleteModesZeroAndTwoSendTheCallersTextNotTheSelector) {
  SelectKeyLengths(2, 1);
  ASSERT_EQ(OX_DeleteUnusedInvoSection(0, 0, "1A2B3C"), 0);
  // The key goes out as given, without the length byte that modes 1 and 3 put before it.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(2, 0, "1A2B3C"), 0);
  ASSERT_EQ(OX_DeleteUnusedInvoSection(2, 1, "0102"), 0);
  ASSERT_THAT(TokenCodes(), ElementsAre(13, 29, 29));
  EXPECT_EQ(token.sent[0].data, (Bytes{0x1A, 0x2B, 0x3C}));
  EXPECT_EQ(token.sent[1].data, (Bytes{0x1A, 0x2B, 0x3C}));
  EXPECT_EQ(token.sent[2].data, (Bytes{0x01, 0x02}));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(InvoiceSectionTest, DeleteSelectorsOfTheOtherKinds) {
  AnswerEncryption();
  // Kind 1 has the fixed selector 01FF, whatever the text says. Its 2 bytes are filled up with
  // fourteen 0x80.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 1, "ignored"), 0);
  ExpectEncryptionOf(0, "01FF" "8080808080808080808080808080", "");

  // Kind 2 has an empty selector, so command 29 is sent without data and the proxy is left out.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 2, "ignored"), 0);
  EXPECT_EQ(proxy.requests().size(), 1u) << "an empty selector is not encrypted";
  ASSERT_THAT(TokenCodes(), ElementsAre(29, 29));
  EXPECT_TRUE(token.sent[1].data.empty());

  AnswerEncryption();
  // With no type selected both lengths are zero, so an empty text is a valid key and the selector
  // is the length byte 00 alone.
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 0, ""), 0) << "no type selected: no key";
  ExpectEncryptionOf(1, "00" "808080808080808080808080808080", "");
}

TEST_F(InvoiceSectionTest, DeleteKeyLengthsAbove255TakeThreeDigits) {
  // The key has 300 bytes, which is 12C in hex, so the length takes three digits instead of two.
  // The 603 digits go to the proxy without any 80 behind them.
  SelectKeyLengths(200, 100);
  const std::string key(600, 'e');
  AnswerEncryption();
  ASSERT_EQ(OX_DeleteUnusedInvoSection(3, 0, key.c_str()), 0);
  ExpectEncryptionOf(0, "12C" + std::string(600, 'E'), "");
}

TEST_F(InvoiceSectionTest, DeleteRefusesBeforeAnyExchange) {
  SelectKeyLengths(2, 1);
  // The selected lengths ask for exactly six digits. Five and seven are refused in modes 0 and 2
  // too, although those send the caller's text as it is.
  for (int mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(OX_DeleteUnusedInvoSection(mode, 0, "1A2B3"), -3) << mode;
    EXPECT_EQ(OX_DeleteUnusedInvoSection(mode, 0, "1A2B3C4"), -3) << mode;
  }
  EXPECT_EQ(OX_DeleteUnusedInvoSection(4, 0, "1A2B3C"), -3);
  EXPECT_EQ(OX_DeleteUnusedInvoSection(4, 1, ""), -3);
  // Kind 1 sets no key length, so it is the size of the text alone that refuses 8193 digits.
  EXPECT_EQ(OX_DeleteUnusedInvoSection(2, 1, std::string(8193, '0').c_str()), -3);
  EXPECT_EQ(OX_DeleteUnusedInvoSection(0, 1, std::string(8193, '0').c_str()), -3);
  // A null text is refused even for kind 1, which does not use the text in this mode.
  EXPECT_EQ(OX_DeleteUnusedInvoSection(1, 1, nullptr), -3);
  ExpectNothingExchanged();

  ForgetToken();
  EXPECT_EQ(OX_DeleteUnusedInvoSection(4, 0, nullptr), -2);
}

TEST_F(InvoiceSectionTest, DeleteFailures) {
  proxy.Expect(ReplyWith({Element(gbk::kError, "2b")}));
  // Kind 1 needs no key, so an empty text gets as far as the encryption request.
  EXPECT_EQ(OX_DeleteUnusedInvoSection(1, 1, ""), -4);
  EXPECT_EQ(LastError(), 0x2Bu);
  EXPECT_TRUE(token.sent.empty());

  // The limit is lower than for writing a section: 4096 characters are too many here, while the
  // write accepts 8191.
  AnswerEncryption(std::string(4096, 'A'));
  EXPECT_EQ(OX_DeleteUnusedInvoSection(3, 1, ""), -4) << "a ciphertext over 4095 characters";
  EXPECT_EQ(LastError(), kProxyReplyIncomplete);
  EXPECT_TRUE(token.sent.empty());

  token.Expect({.status = 0x6A82});
  EXPECT_EQ(OX_DeleteUnusedInvoSection(2, 2, "00"), -1);
  EXPECT_EQ(LastError(), 0x6A82u);
}

}  // namespace
}  // namespace ovix
