// Invoice queries with the scripted token: what each mode sends, and what it makes of
// the reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// Opens the token for each test and holds the one result that queries write to. The library
// allocates that text, so the fixture has to give it back through the library.
class QueryTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
  }
  void TearDown() override {
    OX_FreeMemory(&result);
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    TokenTest::TearDown();
  }

  // The token accepts what it is sent and answers the read with `reply`.
  void AnswerWrite(const Bytes& reply) {
    // A mode with a request needs one more reply than a plain read, because the request is a
    // command of its own and is accepted before the result is fetched.
    token.Expect({});
    AnswerRead(reply);
  }
  void AnswerRead(const Bytes& reply) {
    token.Expect({.data = reply});
    token.Expect({.status = 0xD200});
  }
  // As a long read delivers it: full parts, then the rest.
  void AnswerReadInParts(const Bytes& reply) {
    // The last part takes only what is left: a reply of two and a half times the limit arrives as
    // two full parts and a half one.
    for (std::size_t at = 0; at < reply.size(); at += kMaxDataPhase) {
      const auto part = reply.begin() + static_cast<std::ptrdiff_t>(at);
      token.Expect({.data = Bytes(part, part + static_cast<std::ptrdiff_t>(std::min(kMaxDataPhase, reply.size() - at)))});
    }
    token.Expect({.status = 0xD200});
  }

  int Query(int mode, const std::string& request, int qualifier = 0) {
    // Frees the result of the previous query first, since the pointer is about to be overwritten
    // and its text would be lost.
    OX_FreeMemory(&result);
    return OX_QueryInvo(mode, request.c_str(), qualifier, &result);
  }

  char* result = nullptr;
};

// A stored invoice of kind 2 whose 50-byte trailer holds no extension: decoding drops
// the trailer and rewrites both length fields.
Bytes StoredInvoiceWithoutExtension() {
  // A 7-byte head comes before the body. Its last four bytes hold the body length, high byte
  // first, here 200. The body bytes count upward, so a byte moved or lost in decoding is noticed.
  Bytes record = {0xA0, 0xA1, 0x02, 0x00, 0x00, 0x00, 200};
  for (int i = 0; i < 200; ++i) record.push_back(static_cast<std::uint8_t>(i));
  // Bytes 141 and 142 hold the trailer length, 50. The trailer therefore starts at body byte 200 -
  // 50 = 150, where the two 0xFF bytes are placed.
  record[141] = 0x00;
  record[142] = 50;
  record[7 + 150] = 0xFF;
  record[7 + 151] = 0xFF;
  return record;
}

std::string DecodedStoredInvoice() {
  Bytes record = StoredInvoiceWithoutExtension();
  // Cuts off the trailer and leaves the head and 150 body bytes.
  record.resize(7 + 150);
  std::string hex = BytesToHex(record);
  // Digit 6 is where byte 3 starts, so these eight digits are the body length: 0x96 is 150. Digit
  // 282 is byte 141, the trailer length, which becomes zero.
  hex.replace(6, 8, "00000096");
  hex.replace(282, 4, "0000");
  return hex;
}

TEST_F(QueryTest, ModesWithARequestSendItAndReadThePendingResult) {
  Device().RecordSelectedInvoiceType(3, {.KeyLength1 = 6, .KeyLength2 = 4});
  struct Case {
    int mode;
    std::string request;
    std::size_t sent;
  };
  // With key lengths 6 and 4, mode 0 takes 14 bytes. Mode 1 takes 8 and accepts 15 digits as well
  // as 16, which still makes 8 bytes on the way to the token.
  for (const Case& c : {Case{0, std::string(28, '1'), 14}, Case{1, std::string(16, '2'), 8},
                        Case{1, std::string(15, '2'), 8}, Case{16, std::string(20, '3'), 10},
                        Case{33, std::string(8, '4'), 4}}) {
    SCOPED_TRACE(c.mode);
    token.sent.clear();
    AnswerWrite(c.mode == 33 ? Bytes(8) : Bytes{});  // a range reply holds at least its tail
    ASSERT_EQ(Query(c.mode, c.request, 0x1A5), 0);
    ASSERT_EQ(token.sent.size(), 3u);
    EXPECT_EQ(token.sent[0].code(), 23);
    EXPECT_EQ(token.sent[0].p1(), c.mode);
    EXPECT_EQ(token.sent[0].block[3], 0xA5) << "the low byte of the qualifier";
    EXPECT_EQ(token.sent[0].data, HexToBytes(c.request));
    EXPECT_EQ(token.sent[0].data.size(), c.sent);
    EXPECT_EQ(token.sent[1].code(), 14);
    EXPECT_EQ(token.sent[1].p2(), 1);
  }
}

TEST_F(QueryTest, PlainReadsSendNoRequestAndPassTheReplyOn) {
  // These modes go straight to reading, so only two commands are sent: one brings the data and one
  // learns that there is no more. The request text is not even hex, which shows that it is not
  // converted.
  for (int mode : {32, 48, 52, 64, 65}) {
    SCOPED_TRACE(mode);
    token.sent.clear();
    AnswerRead({0xDE, 0xAD});
    ASSERT_EQ(Query(mode, "not hex at all", 7), 0);
    EXPECT_STREQ(result, "DEAD");
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].code(), 23);
    EXPECT_EQ(token.sent[0].p1(), mode);
    EXPECT_EQ(token.sent[0].p2(), 7);
    EXPECT_EQ(token.sent[0].direction, Direction::kFromToken);
  }
}

TEST_F(QueryTest, StoredInvoicesAreDecodedAndARangeTailIsKeptAsItCame) {
  Device().RecordSelectedInvoiceType(3, {.IssuedLength1 = 6, .IssuedLength2 = 4});
  AnswerWrite(StoredInvoiceWithoutExtension());
  ASSERT_EQ(Query(1, std::string(16, '0')), 0);
  EXPECT_EQ(std::string(result), DecodedStoredInvoice());

  Bytes tail(28);
  // The values run from 0xF0 to 0xFF and then wrap to 0x00, ending at 0x0B. None of the 28 bytes
  // repeats, so a shifted tail would not compare equal.
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(0xF0 + i);
  Bytes reply = StoredInvoiceWithoutExtension();
  // The reply is one stored invoice with the tail directly behind it. Decoding must stop before
  // the tail: the invoice loses its trailer while the tail comes back unchanged.
  reply.insert(reply.end(), tail.begin(), tail.end());
  AnswerWrite(reply);
  ASSERT_EQ(Query(33, "00000000"), 0);
  EXPECT_EQ(std::string(result), DecodedStoredInvoice() + BytesToHex(tail));

  AnswerWrite({});
  // The type was recorded without key lengths, so the request of mode 0 shrinks from the 14 bytes
  // used with lengths 6 and 4 to 4 bytes.
  ASSERT_EQ(Query(0, std::string(8, '0')), 0) << "no key length before a selection";
  EXPECT_STREQ(result, "");
}

// A stored invoice of kind 1 with the fields, codes as long as `type` claims, and a
// trailer that holds no extension.
Bytes StoredInvoiceWithCodes(const InvoiceTypeParameters& type) {
  // The codes start at byte 143, behind the head and 136 body bytes, and the last two bytes are
  // the trailer. With lengths 255 and 248 a record has 7 + 136 + 255 + 248 + 2 = 648 bytes.
  Bytes record(7 + 136 + type.NumericCodeLength + type.CipherSourceLength + 2, 0x99);
  const std::size_t body = record.size() - 7;
  record[2] = 0x01;
  // Writes the body length high byte first. For a body of 641 bytes, 0x281, this gives 00 00 02
  // 81.
  for (std::size_t byte = 0; byte < 4; ++byte) record[3 + byte] = static_cast<std::uint8_t>(body >> 8 * (3 - byte));
  record[141] = 0x00;
  record[142] = 2;
  record[record.size() - 2] = record[record.size() - 1] = 0x00;
  return record;
}

TEST_F(QueryTest, DecodingTheLongestCodesCostsAFewTimesReadingTheReply) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Instrumentation slows decoding's many small steps far more than the reading's bulk
  // hex, so the ratio says nothing there.
  GTEST_SKIP() << "costs are measured in uninstrumented builds only";
#endif
  // Every size at its most: each record carries a 255-byte numeric code and a 255-byte
  // cipher block.
  const InvoiceTypeParameters longest{.NumericCodeUnits = 255, .NumericCodeLength = 255,
                                      .CipherBlockLength = 255, .CipherSourceLength = 248};
  Device().RecordSelectedInvoiceType(4, longest);
  Bytes reply;
  // 2000 records of 648 bytes make about 1.3 million bytes, enough for the time of a query to
  // stand out from the clock's noise.
  for (int record = 0; record < 2000; ++record) {
    const Bytes invoice = StoredInvoiceWithCodes(longest);
    reply.insert(reply.end(), invoice.begin(), invoice.end());
  }
  const auto time = [&](const std::function<int()>& query) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(query(), 0);
    return std::chrono::steady_clock::now() - start;
  };
  AnswerReadInParts(reply);
  // Mode 32 passes the same bytes on without decoding and serves as the yardstick. Comparing two
  // times from one run keeps the speed of the machine out of the result.
  const auto reading = time([&] { return Query(32, ""); });
  EXPECT_EQ(std::strlen(result), 2 * reply.size());
  // Mode 1 sends a request first, so its script needs an accepted write before the read. The
  // replies are scripted outside the timed call.
  token.Expect({});
  AnswerReadInParts(reply);
  const auto decoding = time([&] { return Query(1, std::string(16, '0')); });
  EXPECT_LT(decoding, 8 * reading) << "reading took " << std::chrono::duration<double, std::milli>(reading).count()
                                   << " ms, decoding "
                                   << std::chrono::duration<double, std::milli>(decoding).count() << " ms";
}

TEST_F(QueryTest, RefusalsLeaveOutUnset) {
  SetLastError(0x1234);
  // Modes 2 and 17 are refused as such. Mode 1 is refused one byte below and above its 8 bytes.
  // Mode 32 does not use its request, yet 513 characters are too many for it.
  for (const auto& [mode, request] : std::vector<std::pair<int, std::string>>{
           {2, ""}, {17, ""}, {1, std::string(14, '0')}, {1, std::string(18, '0')}, {32, std::string(513, '0')}}) {
    EXPECT_EQ(Query(mode, request), -3) << mode << " " << request.size();
  }
  Device().RecordSelectedInvoiceType(3, {.NumericCodeUnits = 0, .NumericCodeLength = 2});
  EXPECT_EQ(Query(1, std::string(16, '0')), -3) << "sizes that cannot render the codes";
  Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
  EXPECT_EQ(OX_QueryInvo(32, nullptr, 0, &result), -3);
  EXPECT_EQ(OX_QueryInvo(32, "", 0, nullptr), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_EQ(LastError(), 0x1234u);

  Bytes incomplete = StoredInvoiceWithoutExtension();
  // The head still announces a body of 200 bytes, but only 100 bytes of the whole record arrive.
  // The exchange itself succeeds, and the failure comes from decoding.
  incomplete.resize(100);
  AnswerWrite(incomplete);
  EXPECT_EQ(Query(1, std::string(16, '0')), -1);
  EXPECT_EQ(LastError(), 0xF103u);
  EXPECT_EQ(result, nullptr);

  Device().RecordSelectedInvoiceType(3, {.IssuedLength1 = 6, .IssuedLength2 = 4});
  // With issued lengths 6 and 4 the tail takes 28 bytes, so 27 is one too few. With both lengths
  // zero, 8 bytes are enough.
  AnswerWrite(Bytes(27));
  EXPECT_EQ(Query(33, "00000000"), -1) << "a reply shorter than its range tail";
  EXPECT_EQ(LastError(), 0xF103u);

  token.Expect({.status = 0x6A88});
  EXPECT_EQ(Query(32, ""), -1);
  EXPECT_EQ(LastError(), 0x6A88u);
  EXPECT_EQ(result, nullptr);

  ForgetToken();
  EXPECT_EQ(Query(32, ""), -2);
}

}  // namespace
}  // namespace ovix
