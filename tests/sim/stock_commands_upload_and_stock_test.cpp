// Upload information and results, the deletion of uploaded data, stock entries and the
// summary that counts it all per type.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"

namespace ovix::sim::token {
namespace {

// Exercises the upload, deletion and stock commands through the fixture's Run and Query helpers,
// checking both the status of each command and what later reads give back. Each test starts with
// type 4 selected and four invoices made out, so indexes 0 to 3 exist and index 4 is the first
// that does not. Accepted results change the flags of the invoices they name, and those flags
// decide what deletion removes. Refused commands are followed by a read showing that the stored
// state stayed as it was.
constexpr std::uint8_t kUploadResult = 1;
constexpr std::uint8_t kConfirmedUploadResult = 0x40;
constexpr std::uint8_t kUploadedFlag = 0x04;

class StockCommandsUploadAndStockTest : public InvoiceCommandsTest {
 protected:
  void SetUp() override {
    Select(4);
    for (int invoice = 0; invoice < 4; ++invoice) MakeOut();
  }
  // The two keys are both inside the range, and a result of 0 means the upload was accepted. The
  // time is given as digits and packed two to a byte, so a test can pass an impossible date.
  Bytes UploadResult(std::uint64_t from, std::uint64_t to, std::uint8_t result = 0,
                     std::string_view time = "20240301120000") {
    Bytes record = RequestKey(4, from);
    Append(record, RequestKey(4, to));
    Append(record, *FromHex(time));
    record.push_back(result);
    return record;
  }
  std::uint8_t FlagsOf(std::uint64_t index) { return Query(16, RequestKey(4, index)).front(); }
  std::uint16_t Stock(const Bytes& entries, std::uint8_t p1 = 0) {
    return Run(UpdateStock, 35, p1, Cryptogram(entries)).status;
  }
};

TEST_F(StockCommandsUploadAndStockTest, KeepsTheLastUploadInformation) {
  ASSERT_EQ(Run(UpdateUpload, 34, 0, Bytes{1, 2, 3}).status, kDone);
  ASSERT_EQ(Run(UpdateUpload, 34, 0, Bytes{9}).status, kDone);
  // The second, shorter write replaces all three bytes of the first instead of overwriting only
  // its start.
  EXPECT_EQ(ReadQuery(48), Bytes{9});
  EXPECT_EQ(Run(UpdateUpload, 34, 2, Bytes{9}).status, kWrongParameter);
}

TEST_F(StockCommandsUploadAndStockTest, AnAcceptedResultMarksItsRangeUploaded) {
  // A refused upload is still a valid report, so the command itself succeeds.
  ASSERT_EQ(Run(UpdateUpload, 34, kUploadResult, UploadResult(0, 2, 1)).status, kDone);
  EXPECT_EQ(FlagsOf(1), 0) << "a refused upload marks nothing";
  ASSERT_EQ(Run(UpdateUpload, 34, kUploadResult, UploadResult(1, 2)).status, kDone);
  for (std::uint64_t index : {0, 3}) EXPECT_EQ(FlagsOf(index), 0) << index;
  for (std::uint64_t index : {1, 2}) EXPECT_EQ(FlagsOf(index), kUploadedFlag) << index;
  Bytes record = Query(0, [&] {
    Bytes request = RequestKey(4, 1);
    Append(request, Bytes(4, 0));
    return request;
  }());
  EXPECT_EQ(record[1], kUploadedFlag) << "the record's flags follow";

  // Only the invoices not marked are listed, in index order: 0 and 3 once the range 1 to 2 is
  // uploaded.
  Bytes awaiting = RequestKey(4, 0);
  Append(awaiting, RequestKey(4, 3));
  EXPECT_EQ(ReadQuery(51), awaiting);
  EXPECT_EQ(ReadQuery(50), Hex("00000004 00000000 00000002"));

  // The confirmed kind carries the same record inside a cryptogram. Equal ends are allowed and
  // name a single invoice.
  ASSERT_EQ(Run(UpdateUpload, 34, kConfirmedUploadResult, Cryptogram(UploadResult(3, 3))).status, kDone);
  EXPECT_EQ(FlagsOf(3), kUploadedFlag);
}

TEST_F(StockCommandsUploadAndStockTest, RefusesResultsThatNameNoRange) {
  Bytes longer = UploadResult(0, 1);
  longer.push_back(0);
  Bytes trailing = UploadResult(0, 1);
  trailing.push_back(0x55);
  struct Case {
    const char* what;
    std::uint8_t kind;
    Bytes data;
    std::uint16_t status;
  };
  // A plain record must have its exact length, while inside a cryptogram the surplus 0x55 is found
  // only after opening it and counts as malformed. 30 February is no date, 2 to 1 runs backwards,
  // and 0 to 4 reaches one past the last invoice.
  for (const Case& refused : {Case{"one byte more", kUploadResult, longer, kWrongLength},
                              Case{"no time", kUploadResult, UploadResult(0, 1, 0, "20240230120000"), kMalformedRecord},
                              Case{"backwards", kUploadResult, UploadResult(2, 1), kMalformedRecord},
                              Case{"not issued", kUploadResult, UploadResult(0, 4), kNotFound},
                              Case{"more than padding", kConfirmedUploadResult, Cryptogram(trailing), kMalformedRecord},
                              Case{"no cryptogram", kConfirmedUploadResult, UploadResult(0, 1), kCheckFailed}}) {
    EXPECT_EQ(Run(UpdateUpload, 34, refused.kind, refused.data).status, refused.status) << refused.what;
  }
  // The range 0 to 4 starts with four invoices that do exist, so this also shows that a refused
  // range is not marked in part.
  for (std::uint64_t index = 0; index < 4; ++index) EXPECT_EQ(FlagsOf(index), 0) << index;
  Unselect();
  EXPECT_EQ(Run(UpdateUpload, 34, kUploadResult, UploadResult(0, 1)).status, kNotAllowed);
}

TEST_F(StockCommandsUploadAndStockTest, DeletesUploadedInvoicesAndUsedUpSections) {
  MakeOut();  // the fifth and last number of the provisioned section
  // A second section of one number, starting at 50, which has to survive when the used-up first
  // one is deleted. The number is packed decimal and the count big-endian, four bytes each.
  Bytes section{4};
  Append(section, Bytes(6, 0x31));
  Append(section, PackedDecimal(50, 4));
  AppendBigEndian(section, 1, 4);
  ASSERT_EQ(Run(WriteSection, 27, 0, Cryptogram(section)).status, kDone);
  ASSERT_EQ(Run(UpdateUpload, 34, kUploadResult, UploadResult(0, 2)).status, kDone);

  EXPECT_EQ(Run(DeleteUploadedData, 13, 0, Bytes{0}).status, kWrongLength);
  ASSERT_EQ(Run(DeleteUploadedData, 13, 0).status, kDone);
  Bytes uploaded = RequestKey(4, 0);
  Append(uploaded, Bytes(4, 0));
  Query(0, uploaded, kNotFound);
  EXPECT_EQ(FlagsOf(3), 0) << "not uploaded, so kept";
  // The listing follows each section with another four-byte value, zero here because nothing was
  // made out from this one.
  Bytes remaining = section;
  AppendBigEndian(remaining, 0, 4);
  EXPECT_EQ(Read(ListSections, 28, 0).data, remaining);
}

TEST_F(StockCommandsUploadAndStockTest, StockEntriesAndTheSummary) {
  ASSERT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(RequestKey(4, 1))).status, kDone);
  // Index 4 was never made out, so voiding it uses up the section's fifth number.
  ASSERT_EQ(Run(VoidInvoice, 22, 0, VoidRequest(RequestKey(4, 4))).status, kDone) << "the last number, blank";
  const Bytes entries = Hex("0400000064 1A00000032");  // 10 bytes: the padding alone fills the block
  ASSERT_EQ(Stock(entries), kDone);
  EXPECT_EQ(ReadQuery(49), entries);

  // For type 4, four invoices and one blank make 5, of which 2 are void. None of the five
  // provisioned numbers is left, and the stock is 0x64, or 100. Types 7 and 1A still have all five
  // numbers.
  Answer summary = Read(ReadSummary, 25, 0);
  EXPECT_EQ(summary.data, Hex("03"
                              " 04 00000005 00000002 00000000 00000064"
                              " 07 00000000 00000000 00000005 00000000"
                              " 1A 00000000 00000000 00000005 00000032"));

  EXPECT_EQ(Stock(Hex("0400000001 0400000002")), kMalformedRecord)
      << "a type twice";
  EXPECT_EQ(Stock(*FromHex("0400000001"), 1), kWrongParameter);
  // Neither the repeated type nor the wrong parameter replaced the first entries.
  EXPECT_EQ(ReadQuery(49), entries);
}

}  // namespace
}  // namespace ovix::sim::token
