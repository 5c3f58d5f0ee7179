/*
 * Checks the messages built on the proxy client, from the tag each request carries to the text
 * handed back to the caller. The first tests take the tag generator and the reply search alone, on
 * fixed inputs; the rest send whole messages to the scripted proxy and compare what arrived with
 * the expected names, order and contents. Replies are queued in the order in which the messages
 * will use them. Further tests cover how long data is cut into several requests, what becomes of
 * the result after a failure, and when a new connection is made.
 */
#include "proxy/proxy_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "library.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "proxy/reply_elements.h"
#include "proxy/request_tag.h"
#include "support/proxy_fixture.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using testing::BodyOf;
using testing::Element;
using testing::ElementNames;
using testing::ElementText;
using testing::ReplyWith;
namespace gbk = ovix::gbk;

// Each draw advances x and gives four digits from the bits above the low 16. From 0, x becomes
// 2531011 = 0x269EC3, whose upper part 0x26 gives 0026. From 65536 the upper part is 214051 =
// 0x34423, cut to 4423, so the seed's high bits count as well.
TEST(RequestTagTest, FourDrawsOfTheGeneratorAsSixteenDigits) {
  // Reference values worked out independently from x = x * 214013 + 2531011.
  EXPECT_EQ(TagFromSeed(0), "00261E2752F60985");
  EXPECT_EQ(TagFromSeed(1), "0029482318BE6784");
  EXPECT_EQ(TagFromSeed(65536), "442306307EDB59D6");
  EXPECT_EQ(TagFromSeed(0xFFFFFFFF), "0023742B0D2E2B85");
}

TEST(RequestTagTest, RequestsInTheSameMillisecondDiffer) {
  std::vector<std::string> tags;
  for (int i = 0; i < 50; ++i) tags.push_back(NextRequestTag());
  // Sorting brings equal tags side by side, where adjacent_find sees them. Fifty draws follow so
  // quickly that a tag taken from the clock alone would repeat.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end());
  EXPECT_THAT(tags.front(), ::testing::MatchesRegex("[0-9A-F]{16}"));
}

TEST(ReplyElementsTest, FindsTheFirstElementOfAName) {
  struct Case {
    const char* reply;
    std::uint32_t code;
    const char* text;
  };
  // The tag must match to the letter, so an A with a space before the bracket is not found. The
  // first closing tag in the whole reply is the one that counts: if it stands before the opening
  // tag, or right behind it with no text between, the element is reported as having no closing
  // tag.
  const Case cases[] = {
      {"<A>x</A>", 0, "x"},
      {"<R><A> a b </A><A>second</A></R>", 0, " a b "},
      {"<A><B>nested</B></A>", 0, "<B>nested</B>"},
      {"<B>x</B>", kProxyNoOpeningTag, ""},
      {"<A>x", kProxyNoClosingTag, ""},
      {"<A></A>", kProxyNoClosingTag, ""},
      {"</A><A>x</A>", kProxyNoClosingTag, ""},
      {"<A >x</A>", kProxyNoOpeningTag, ""},
      {"", kProxyNoOpeningTag, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(FindElement(c.reply, "A", text), c.code) << c.reply;
    EXPECT_EQ(text, c.text) << c.reply;
  }
}

TEST(ReplyElementsTest, ReadsTheErrorNumberAsHex) {
  struct Case {
    std::string text;
    std::uint32_t error;
  };
  // Reading skips leading blanks and an optional 0x and stops at the first character that is no
  // hex digit: 8002ZZ gives 0x8002, a bare 0x gives 0. Text that doesn't start with a number is an
  // error in itself, and nine digits, too many for 32 bits, give 0xFFFFFFFF.
  const Case cases[] = {
      {"1f", 0x1F},
      {"  0x1F trailing", 0x1F},
      {"8002ZZ", 0x8002},
      {"0", 0},  // no error after all: the result is read as usual
      {"not hex", kProxyNoClosingTag},
      {"0x", 0},
      {"FFFFFFFFF", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplyError("<R>" + Element(gbk::kError, c.text) + "</R>"), c.error) << c.text;
  }
  EXPECT_EQ(ReplyError("<R><X>1</X></R>"), 0u);
  EXPECT_EQ(ReplyError("<R>" + Element(gbk::kError, "") + "</R>"), 0u) << "an empty error element says nothing";
}

class ProxyMessagesTest : public testing::ProxyTest {
 protected:
  // Needs at least one request. The copy is made in the same expression, so the result doesn't
  // depend on the request list afterwards.
  std::string LastBody() const { return std::string(BodyOf(proxy.requests().back())); }
};

TEST_F(ProxyMessagesTest, BodyLayoutIsExact) {
  proxy.Expect(ReplyWith({Element(gbk::kResult, "ok")}));
  std::string result;
  ASSERT_EQ(QueryDiskState(Proxy(), "123456789012", result), 0u);
  EXPECT_EQ(result, "ok");
  const std::string body = LastBody();
  const std::string root(gbk::kQueryDiskState);
  // The tag changes with each request, so it is matched by its form alone; the rest is literal.
  // The twelve-digit disk number is filled up with zeros in front to 16 digits, and even the XML
  // line is in upper case.
  const std::regex layout(std::string("<\\?XML VERSION=\"1\\.0\"\\?>\r\n<") + root + ">\r\n<TAG>[0-9A-F]{16}</TAG>\r\n<" +
                          std::string(gbk::kDiskNumber) + ">0000123456789012</" + std::string(gbk::kDiskNumber) +
                          ">\r\n</" + root + ">\r\n<!--OVER-->");
  EXPECT_TRUE(std::regex_match(body, layout)) << body;
}

TEST_F(ProxyMessagesTest, EveryMessageSendsItsElementsInOrder) {
  // A reply with just the one element the message reads; a message that looked for another name
  // would fail with no opening tag.
  auto reply = [](std::string_view name) { return ReplyWith({Element(name, "R")}); };
  std::string result;
  const std::vector<std::string> disk_only = {"TAG", std::string(gbk::kDiskNumber)};

  proxy.Expect(reply(gbk::kRandomNumber));
  ASSERT_EQ(RequestInsideAuth(Proxy(), "123456789012", result), 0u);
  EXPECT_EQ(ElementNames(proxy.requests().back()),
            (std::vector<std::string>{std::string(gbk::kRequestInsideAuth), "TAG", std::string(gbk::kDiskNumber)}));

  proxy.Expect(reply(gbk::kInsideAuthResult));
  ASSERT_EQ(InsideAuth(Proxy(), "123456789012", "aa", "bb", 3, result), 0u);
  EXPECT_THAT(ElementNames(proxy.requests().back()),
              ElementsAre(std::string(gbk::kInsideAuth), "TAG", std::string(gbk::kDiskNumber), std::string(gbk::kRandomNumber),
                          std::string(gbk::kEncryptedRandom), std::string(gbk::kAuthType)));
  EXPECT_EQ(ElementText(proxy.requests().back(), gbk::kRandomNumber), "AA") << "Latin letters travel upper-cased";
  EXPECT_EQ(ElementText(proxy.requests().back(), gbk::kAuthType), "3");

  proxy.Expect(reply(gbk::kEncryptedRandom));
  ASSERT_EQ(ExternalAuth(Proxy(), "123456789012", "aa", 0, 255, result), 0u);
  EXPECT_THAT(ElementNames(proxy.requests().back()),
              ElementsAre(std::string(gbk::kExternalAuth), "TAG", std::string(gbk::kDiskNumber), std::string(gbk::kRandomNumber),
                          std::string(gbk::kAuthType), std::string(gbk::kKeyType)));
  EXPECT_EQ(ElementText(proxy.requests().back(), gbk::kKeyType), "255");

  proxy.Expect(reply(gbk::kEncryptionResult));
  ASSERT_EQ(SecureCommand(Proxy(), "123456789012", "ff", 1, "abcd", result), 0u);
  EXPECT_THAT(ElementNames(proxy.requests().back()),
              ElementsAre(std::string(gbk::kSecureCommand), "TAG", std::string(gbk::kDiskNumber),
                          std::string(gbk::kProcessKeyFactor), std::string(gbk::kAuthType), std::string(gbk::kData)));

  proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "H"), Element(gbk::kKeyCiphertext, "K"), Element(gbk::kMac, "M")}));
  // The result joins the three elements without a separator, in the order header, ciphertext, MAC.
  ASSERT_EQ(UpdateKey(Proxy(), {.disk = "123456789012", .command_header = "84d4300014", .random = "r", .key_id = "3000",
                                .system_id = "00", .factor = "f"},
                      result),
            0u);
  EXPECT_EQ(result, "HKM");
  const std::string key_request = proxy.requests().back();
  EXPECT_THAT(ElementNames(key_request),
              ElementsAre(std::string(gbk::kKeyUpdate), "TAG", std::string(gbk::kDiskNumber),
                          std::string(gbk::kCashRegisterNumber), std::string(gbk::kCommandHeader),
                          std::string(gbk::kRandomNumber), std::string(gbk::kKeyId), std::string(gbk::kSystemId),
                          std::string(gbk::kFactor)));
  // The caller gives no such value; the message fills it in itself, as the scan messages below do
  // with the version flag and the component version.
  EXPECT_EQ(ElementText(key_request, gbk::kCashRegisterNumber), "0000");
  EXPECT_EQ(ElementText(key_request, gbk::kCommandHeader), "84D4300014");

  proxy.Expect(reply(gbk::kAuthResult));
  ASSERT_EQ(LongCodeScanAuth(Proxy(), {.user_name = "u", .system_id = "00", .disk = "123456789012", .invoice_date = "20200413",
                                       .application_type = 1, .taxpayer_id = "t", .tax_office = "o",
                                       .tax_control_code = "c", .disk_state = "s"},
                             result),
            0u);
  const std::string long_scan = proxy.requests().back();
  EXPECT_THAT(ElementNames(long_scan),
              ElementsAre(std::string(gbk::kLongCodeScanAuth), "TAG", std::string(gbk::kUserName), std::string(gbk::kSystemId),
                          std::string(gbk::kDiskNumber), std::string(gbk::kInvoiceDate), std::string(gbk::kApplicationType),
                          std::string(gbk::kTaxpayerId), std::string(gbk::kTaxOffice), std::string(gbk::kVersionFlag),
                          std::string(gbk::kComponentVersion), std::string(gbk::kTaxControlCode), std::string(gbk::kDiskState)));
  EXPECT_EQ(ElementText(long_scan, gbk::kVersionFlag), "0");
  EXPECT_EQ(ElementText(long_scan, gbk::kComponentVersion), "1.0.0.1");

  proxy.Expect(reply(gbk::kAuthResult));
  // Unlike the long form, this one has no user name, system identifier or disk state, and carries
  // the invoice's plain text instead.
  ASSERT_EQ(ShortCodeScanAuth(Proxy(), {.disk = "123456789012", .invoice_date = "20200413", .application_type = 1,
                                        .taxpayer_id = "t", .tax_office = "o", .invoice_plain_text = "p",
                                        .tax_control_code = "c"},
                              result),
            0u);
  EXPECT_THAT(ElementNames(proxy.requests().back()),
              ElementsAre(std::string(gbk::kShortCodeScanAuth), "TAG", std::string(gbk::kDiskNumber),
                          std::string(gbk::kInvoiceDate), std::string(gbk::kApplicationType), std::string(gbk::kTaxpayerId),
                          std::string(gbk::kTaxOffice), std::string(gbk::kInvoicePlainText), std::string(gbk::kVersionFlag),
                          std::string(gbk::kComponentVersion), std::string(gbk::kTaxControlCode)));

  proxy.Expect(reply(gbk::kResult));
  ASSERT_EQ(ChangeDiskState(Proxy(), "123456789012", 3, result), 0u);
  EXPECT_THAT(ElementNames(proxy.requests().back()),
              ElementsAre(std::string(gbk::kDiskStateChange), "TAG", std::string(gbk::kDiskNumber), std::string(gbk::kDiskState)));
  EXPECT_EQ(ElementText(proxy.requests().back(), gbk::kDiskState), "3");
  EXPECT_EQ(proxy.connection_count(), 1) << "every message reused the one connection";
}

TEST_F(ProxyMessagesTest, DataTravelsInPaddedChunks) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> sent;
  };
  // A chunk holds at most 16384 characters, and a short last one is filled up with pairs of 80 to
  // a multiple of 32. Of 40010 characters 7242 are left after two full chunks and 22 more make
  // 7264; of 40000 the remaining 7232 is 226 times 32 and gets nothing. The odd count 33 goes out
  // as it is.
  const Case cases[] = {
      {40000, {16384, 16384, 7232}},
      {40010, {16384, 16384, 7264}},
      {20, {32}},
      {32, {32}},
      {33, {33}},
      {16384, {16384}},
  };
  for (const Case& c : cases) {
    // The proxy keeps the requests of earlier cases, so this case's own start at this index.
    const std::size_t before = proxy.requests().size();
    // Numbered replies, C0, C1 and so on, show that the results are joined in the order of the
    // chunks.
    for (std::size_t i = 0; i < c.sent.size(); ++i) proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "C" + std::to_string(i))}));
    std::string result;
    ASSERT_EQ(EncryptData(Proxy(), "123456789012", "", std::string(c.length, 'a'), "3000", result), 0u) << c.length;
    const std::vector<std::string> requests = proxy.requests();
    ASSERT_EQ(requests.size() - before, c.sent.size()) << c.length;
    std::string expected_result;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const std::string data = ElementText(requests[before + i], gbk::kData);
      EXPECT_EQ(data.size(), c.sent[i]) << c.length;
      // The part of the chunk that is data, not filling: for 40010 and i = 2 it is 40010 - 32768 =
      // 7242.
      const std::size_t real = std::min<std::size_t>(16384, c.length - i * 16384);
      EXPECT_EQ(data.substr(0, real), std::string(real, 'A'));
      for (std::size_t at = real; at < data.size(); at += 2) EXPECT_EQ(data.substr(at, 2), "80");
      expected_result += "C" + std::to_string(i);
    }
    EXPECT_EQ(result, expected_result);
  }
}

TEST_F(ProxyMessagesTest, ChunkedRequestsStopAtTheFirstFailureAndKeepEarlierResults) {
  // The data needs three requests. The second reply lacks the decryption result, so the third
  // request is never sent, and the caller gets the error along with the first chunk's text.
  proxy.Expect(ReplyWith({Element(gbk::kDecryptionResult, "FIRST")}));
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "wrong element")}));
  std::string result;
  EXPECT_EQ(DecryptData(Proxy(), "123456789012", "", std::string(40000, '1'), "3000", result), kProxyNoOpeningTag);
  EXPECT_EQ(result, "FIRST");
  EXPECT_EQ(proxy.requests().size(), 2u);

  result = "stale";
  EXPECT_EQ(EncryptData(Proxy(), "123456789012", "", "", "3000", result), 0u);
  EXPECT_EQ(result, "");
  EXPECT_EQ(proxy.requests().size(), 2u) << "no data, no request";
}

TEST_F(ProxyMessagesTest, ReplyEvaluation) {
  std::string result = "untouched";
  // An error other than 0 wins over a result in the same reply.
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f"), Element(gbk::kRandomNumber, "R")}));
  EXPECT_EQ(RequestInsideAuth(Proxy(), "123456789012", result), 0x1Fu);
  EXPECT_EQ(result, "untouched") << "authentication results stay until one arrives";

  proxy.Expect(ReplyWith({Element(gbk::kRandomNumber, "")}));
  EXPECT_EQ(RequestInsideAuth(Proxy(), "123456789012", result), kProxyNoClosingTag);

  proxy.Expect(ReplyWith({Element(gbk::kError, "0"), Element(gbk::kResult, "fine")}));
  EXPECT_EQ(QueryDiskState(Proxy(), "123456789012", result), 0u);
  EXPECT_EQ(result, "fine");

  proxy.Expect(ReplyWith({Element(gbk::kError, "zz"), Element(gbk::kResult, "fine")}));
  EXPECT_EQ(QueryDiskState(Proxy(), "123456789012", result), kProxyNoClosingTag)
      << "an error without a number is still an error";
  // A disk state query empties the result when it fails, unlike the authentication above.
  EXPECT_EQ(result, "");

  proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "H"), Element(gbk::kKeyCiphertext, "K")}));
  EXPECT_EQ(UpdateKey(Proxy(), {.disk = "123456789012"}, result), kProxyNoOpeningTag);
  EXPECT_EQ(result, "HK") << "what came before the missing MAC stays";
}

TEST_F(ProxyMessagesTest, AFailedConnectionSendsNothingAndUsesNoTag) {
  char address[] = "127.0.0.1";
  char path[] = "/";
  // Relies on nothing listening on port 1 of the loopback address, which makes the connect fail.
  OX_SetAddr(address, 1, path);
  std::string result = "stale";
  EXPECT_EQ(QueryDiskState(Proxy(), "123456789012", result), kProxyConnectFailed);
  EXPECT_EQ(result, "");
  // With a connection the same call succeeds without a request; the connect comes before the look
  // at the data.
  EXPECT_EQ(EncryptData(Proxy(), "123456789012", "", "", "3000", result), kProxyConnectFailed)
      << "even an empty request connects first";
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(ProxyMessagesTest, OpeningTheTokenStartsAFreshProxyConnection) {
  std::string result;
  proxy.Expect(ReplyWith({Element(gbk::kResult, "1")}));
  ASSERT_EQ(QueryDiskState(Proxy(), "123456789012", result), 0u);
  // Without this call the second query would use the first connection again and the count would
  // stay 1.
  OpenToken();
  proxy.Expect(ReplyWith({Element(gbk::kResult, "2")}));
  ASSERT_EQ(QueryDiskState(Proxy(), "123456789012", result), 0u);
  EXPECT_EQ(proxy.connection_count(), 2);
}

}  // namespace
}  // namespace ovix
