// Making out an invoice with the scripted token: the record as the token receives it,
// and the result rendered by the selected type's sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "invoice/invoice_encoding.h"
#include "library.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The identity of the token that TokenTest opens.
const Bytes kIdentity = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
// Fourteen digits are seven bytes. The results scripted here end with them, after any codes.
const std::string kIssueTime = "20200413202750";

// A 140-byte record with its text fields, lead byte and marks in place.
Bytes Record(std::size_t length = 140) {
  // The filler 0x11 differs from zero and from the marks, so a byte that making out changes by
  // mistake shows in the comparison. The length must be at least 140 because bytes 138 and 139 are
  // set below. A shorter record is made by cutting a full one.
  Bytes record(length, 0x11);
  const std::string short_field = "SHORT";
  const std::string long_field = "LONGER FIELD";
  // Clears 12 bytes for the short field and 20 for the long one, so the text is followed by zeros
  // and not by filler.
  std::fill(record.begin() + 20, record.begin() + 52, 0);
  std::copy(short_field.begin(), short_field.end(), record.begin() + 20);
  std::copy(long_field.begin(), long_field.end(), record.begin() + 32);
  record[124] = 0x04;
  // Marks the last two bytes with a value that must not reach the token: the sent record is
  // expected to hold 0x02 0x00 there instead.
  record[138] = 0xEE;
  record[139] = 0xEE;
  return record;
}

class MakeoutTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
    // A known text in the output buffer lets the failing cases prove that nothing was written to
    // it.
    std::strcpy(out, "untouched");
  }
  void TearDown() override {
    // The selection is kept by the device and not by the fixture, so it is reset here and does not
    // reach the next test.
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    TokenTest::TearDown();
  }

  // The token accepts the record and holds `result` as its pending result.
  void AnswerWith(const std::string& result) {
    // One reply for each of three commands: the record is accepted, the first read brings the
    // result, and the second read gets 0xD200, which ends the reading.
    token.Expect({});
    token.Expect({.data = HexToBytes(result)});
    token.Expect({.status = 0xD200});
  }

  int Makeout(int kind, const Bytes& record) { return OX_MakeoutInvo(kind, BytesToHex(record).c_str(), out); }

  char out[4096];
};

TEST_F(MakeoutTest, WithoutCodesTheResultIsPassedOnAsItCame) {
  struct Case {
    std::uint8_t issued1;
    std::uint8_t issued2;
    std::string result;
  };
  // The first type has no issued codes, so its result is the 7-byte time alone. The second expects
  // 6 + 4 + 7 = 17 bytes, or 34 digits.
  for (const Case& c : {Case{0, 0, kIssueTime}, Case{6, 4, "A1A2A3A4A5A6B1B2B3B4" + kIssueTime}}) {
    SCOPED_TRACE(c.result);
    // Sent commands pile up over the cases, and the indexes below must mean this case's commands.
    token.sent.clear();
    Device().RecordSelectedInvoiceType(1, {.IssuedLength1 = c.issued1, .IssuedLength2 = c.issued2});
    AnswerWith(c.result);
    ASSERT_EQ(Makeout(0x102, Record()), 0);
    EXPECT_EQ(std::string(out), c.result);

    ASSERT_EQ(token.sent.size(), 3u);
    EXPECT_EQ(token.sent[0].code(), 21);
    EXPECT_EQ(token.sent[0].p1(), 2) << "the low byte of the kind";
    Bytes sent_record = Record();
    sent_record[138] = 0x02;
    sent_record[139] = 0x00;
    EXPECT_EQ(token.sent[0].data, sent_record);
    EXPECT_EQ(token.sent[1].code(), 14);
    EXPECT_EQ(token.sent[1].p2(), 1);
  }
}

TEST_F(MakeoutTest, RendersTheNumericCodeAndTheCipherFromTheRecordTheTokenAndTheResult) {
  // These sizes make the expected result 2 + 2 + 1 + 1 + 7 = 13 bytes: numeric code, cipher
  // source, the two issued codes and the time.
  Device().RecordSelectedInvoiceType(
      4, {.IssuedLength1 = 1, .IssuedLength2 = 1, .NumericCodeUnits = 4, .NumericCodeLength = 2,
          .CipherBlockLength = 12, .CipherSourceLength = 2});
  AnswerWith("0102" "1234" "AA" "BB" + kIssueTime);
  ASSERT_EQ(Makeout(3, Record()), 0);

  // The check digits take only the date, the first four bytes of the time: 20 20 04 13.
  const Bytes date = HexToBytes(kIssueTime.substr(0, 8));
  const Bytes record = Record();
  // Both fields go in at their full width of 12 and 20 bytes, with the zeros behind the text.
  const Bytes short_field(record.begin() + 20, record.begin() + 32);
  const Bytes long_field(record.begin() + 32, record.begin() + 52);
  const std::string header = CipherHeader(3, CheckDigits(date, kIdentity, short_field, long_field));
  EXPECT_TRUE(header.starts_with("31"));
  std::string expected;
  // Four units give eight digits: two for the lead 04 and six for 0x0102, which is 258. The cipher
  // text is then added behind them, so the two calls must keep this order.
  ASSERT_TRUE(FormatNumericCode("04", "0102", 4, expected));
  ASSERT_TRUE(BuildCipherText(4, "04", "1234", header, 12, expected));
  expected += "AABB" + kIssueTime;
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(std::string(out).substr(0, 8), "04000258") << "the lead, then 0x0102 in six digits";
}

TEST_F(MakeoutTest, AResultOfAnotherLengthIsRefusedAfterTheCommandRan) {
  // The type calls for 6 + 4 + 7 = 17 bytes, while the results below have 16 and 18. The length
  // can be judged only once the result is read, so the token has already accepted the record by
  // then.
  Device().RecordSelectedInvoiceType(1, {.IssuedLength1 = 6, .IssuedLength2 = 4});
  // The token delivers bytes: one too few, one too many.
  for (const std::string& result : {"A1A2A3A4A5A6B1B2B3" + kIssueTime, "A1A2A3A4A5A6B1B2B3B4C1" + kIssueTime}) {
    SCOPED_TRACE(result.size());
    AnswerWith(result);
    EXPECT_EQ(Makeout(0, Record()), -1);
    EXPECT_EQ(LastError(), 0xF103u);
    EXPECT_STREQ(out, "untouched");
  }
}

TEST_F(MakeoutTest, RefusalsAndShortRecords) {
  // A value that no call here produces shows that refused arguments leave the last error alone.
  SetLastError(0x1234);
  Bytes short_record = Record();
  short_record.pop_back();
  EXPECT_EQ(Makeout(0, short_record), -3);
  EXPECT_EQ(OX_MakeoutInvo(0, nullptr, out), -3);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_EQ(LastError(), 0x1234u);

  // A status from the token is different from a bad argument: the call returns -1 and the status
  // becomes the last error.
  token.Expect({.status = 0x6A84});
  EXPECT_EQ(Makeout(0, Record()), -1);
  EXPECT_EQ(LastError(), 0x6A84u);
  EXPECT_EQ(token.sent.size(), 1u) << "nothing is fetched after a refusal";

  // Here the record is accepted and the read is refused. The second status is reported, and the
  // output stays as it was.
  token.Expect({});
  token.Expect({.status = 0x6A85});
  EXPECT_EQ(Makeout(0, Record()), -1);
  EXPECT_EQ(LastError(), 0x6A85u);
  EXPECT_STREQ(out, "untouched");

  // Sizes that leave a code no room, or the result no room, are refused before an
  // invoice number is spent.
  for (const InvoiceTypeParameters& sizes :
       {InvoiceTypeParameters{.NumericCodeUnits = 0, .NumericCodeLength = 2},
        InvoiceTypeParameters{.CipherBlockLength = 8, .CipherSourceLength = 2},
        // 2 x 505 + 14 digits would not fit the result's 1023.
        InvoiceTypeParameters{.IssuedLength1 = 255, .IssuedLength2 = 250}}) {
    token.sent.clear();
    Device().RecordSelectedInvoiceType(1, sizes);
    EXPECT_EQ(Makeout(0, Record()), -3);
    EXPECT_TRUE(token.sent.empty());
  }

  // With no open token the answer is -2, although the record itself is well formed.
  ForgetToken();
  EXPECT_EQ(Makeout(0, Record()), -2);
}

TEST_F(MakeoutTest, ALongRecordGoesOutInParts) {
  AnswerWith(kIssueTime);
  // The script becomes: first part accepted, second part answered with 0xD201, then the result and
  // the end of reading. The long record needs this extra reply because it takes two commands to
  // send.
  token.script.insert(token.script.begin() + 1, {.status = 0xD201});
  ASSERT_EQ(Makeout(0, Record(65600)), 0);
  ASSERT_GE(token.sent.size(), 2u);
  EXPECT_EQ(token.sent[0].p2(), 1);
  // 65600 bytes are cut into 65536 and 64. The rest goes out under code 32 instead of 21.
  EXPECT_EQ(token.sent[0].data.size(), 65536u);
  EXPECT_EQ(token.sent[1].code(), 32);
  EXPECT_EQ(token.sent[1].data.size(), 64u);
}

}  // namespace
}  // namespace ovix
