// An invoice read back from the token shows exactly the codes it was issued with: the
// make-out result and the decoded stored record of the same invoice, side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "invoice/invoice_decoding.h"
#include "library.h"
#include "ovixbase.h"
#include "support/token_fixture.h"

namespace ovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr InvoiceTypeParameters kType{.IssuedLength1 = 1, .IssuedLength2 = 1, .NumericCodeUnits = 4,
                                      .NumericCodeLength = 2, .CipherBlockLength = 12, .CipherSourceLength = 2};
constexpr std::uint8_t kTypeNumber = 4;
constexpr std::uint8_t kKind = 3;
constexpr std::uint8_t kLead = 0x04;
const Bytes kIdentity = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
const Bytes kIssueTime = {0x20, 0x20, 0x04, 0x13, 0x20, 0x27, 0x50};
const Bytes kNumericCode = {0x01, 0x02};
const Bytes kCipherSource = {0x12, 0x34};
const std::string kShortField = "SHORT";
const std::string kLongField = "LONGER FIELD";

void Put(Bytes& bytes, std::size_t at, const Bytes& value) { std::copy(value.begin(), value.end(), bytes.begin() + at); }
void Put(Bytes& bytes, std::size_t at, const std::string& value) {
  std::copy(value.begin(), value.end(), bytes.begin() + at);
}

// The make-out record: its text fields and lead byte where making out reads them.
Bytes MakeoutRecord() {
  Bytes record(140, 0);
  Put(record, 20, kShortField);
  Put(record, 32, kLongField);
  record[124] = kLead;
  return record;
}

// The same invoice as the token stores it: the same fields where decoding reads them,
// the codes before a trailer without extension.
Bytes StoredRecord() {
  constexpr std::size_t kBody = 200;
  constexpr std::size_t kTrailer = 4;
  Bytes record(7 + kBody, 0);
  record[2] = 1;
  record[6] = kBody;
  Put(record, 7, Bytes(kIssueTime.begin(), kIssueTime.begin() + 4));
  Put(record, 23, kShortField);
  Put(record, 75, kLongField);
  record[95] = kKind;
  record[127] = kLead;
  Put(record, 129, kIdentity);
  record[142] = kTrailer;
  Put(record, 7 + kBody - kTrailer - 4, kNumericCode);
  Put(record, 7 + kBody - kTrailer - 2, kCipherSource);
  Put(record, 7 + kBody - kTrailer, Bytes{0xFF, 0xFF});
  return record;
}

class IssueRoundTripTest : public testing::TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    OpenToken();
    Device().RecordSelectedInvoiceType(kTypeNumber, kType);
  }
  void TearDown() override {
    Device().RecordSelectedInvoiceType(kNoInvoiceTypeSelected, {});
    TokenTest::TearDown();
  }
};

TEST_F(IssueRoundTripTest, AStoredInvoiceDecodesToTheCodesItWasIssuedWith) {
  Bytes result = kNumericCode;
  result.insert(result.end(), kCipherSource.begin(), kCipherSource.end());
  result.insert(result.end(), {0xAA, 0xBB});
  result.insert(result.end(), kIssueTime.begin(), kIssueTime.end());
  token.Expect({});
  token.Expect({.data = result});
  token.Expect({.status = 0xD200});
  char issued[256];
  ASSERT_EQ(OX_MakeoutInvo(kKind, BytesToHex(MakeoutRecord()).c_str(), issued), 0);
  const std::string codes = std::string(issued).substr(0, 2 * (kType.NumericCodeUnits + kType.CipherBlockLength));

  std::string stored = BytesToHex(StoredRecord());
  ASSERT_EQ(DecodeInvoiceRecords(kTypeNumber, kType, stored), 0);
  // The codes stand where the numeric code stood, at body byte 192.
  EXPECT_EQ(stored.substr(2 * (7 + 192), codes.size()), codes);
  EXPECT_EQ(stored.size(), 2 * (7 + 192) + codes.size()) << "the trailer without extension is gone";
}

}  // namespace
}  // namespace ovix
