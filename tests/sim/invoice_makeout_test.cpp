// Making out: what is refused before a number is spent, the stored record's fixed
// fields and lengths, and numbers taken section by section until none is left.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

class InvoiceMakeoutTest : public InvoiceCommandsTest {
 protected:
  std::uint32_t NumbersLeftOf(std::uint8_t type) {
    Answer list = Read(ListInvoiceTypes, 19, 0);
    for (std::size_t at = 1; at + 5 <= list.data.size(); at += 5) {
      if (list.data[at] == type) return static_cast<std::uint32_t>(ReadBigEndian(list.data, at + 1, 4));
    }
    ADD_FAILURE() << "type " << int{type} << " not listed";
    return 0;
  }
  Bytes KeyOf(const Bytes& issue_result, const TypeParameters& parameters) {
    std::size_t at = parameters.numeric_code_length + parameters.cipher_source_length;
    return Bytes(issue_result.begin() + static_cast<std::ptrdiff_t>(at),
                 issue_result.begin() + static_cast<std::ptrdiff_t>(at + parameters.IssuedKeyLength()));
  }
};

TEST_F(InvoiceMakeoutTest, RefusesWithoutSpendingANumber) {
  EXPECT_EQ(Run(MakeOutInvoice, 21, 0, MakeoutRecord()).status, kNotAllowed) << "no type selected";
  Select(4);
  Bytes short_record = MakeoutRecord();
  short_record.resize(139);
  Bytes unmarked = MakeoutRecord();
  unmarked[139] = 0x01;
  struct Case {
    const char* what;
    std::uint8_t kind;
    Bytes record;
    std::uint16_t status;
  };
  for (const Case& refused :
       {Case{"blank kind", 2, MakeoutRecord(), kWrongParameter}, Case{"kind 10", 10, MakeoutRecord(), kWrongParameter},
        Case{"139 bytes", 0, short_record, kWrongLength}, Case{"no issue mark", 0, unmarked, kMalformedRecord}}) {
    session_.pending_result.reset();
    EXPECT_EQ(Run(MakeOutInvoice, 21, refused.kind, refused.record).status, refused.status) << refused.what;
    EXPECT_FALSE(session_.pending_result) << refused.what;
  }
  EXPECT_EQ(NumbersLeftOf(4), 5u);
  EXPECT_EQ(ReadQuery(50), Hex("00000000 00000000 00000000"));
}

TEST_F(InvoiceMakeoutTest, StoresTheRecordWithItsFixedFieldsAndLengths) {
  Select(7);
  const TypeParameters& parameters = Provisioned(7).parameters;
  Bytes makeout_record = MakeoutRecord(200, 0x37);
  Bytes result = MakeOut(9, makeout_record);
  ASSERT_EQ(result.size(), parameters.IssueResultLength());

  Bytes request = RequestKey(7, 0);
  Bytes key = KeyOf(result, parameters);
  // Key part 1 is one byte longer issued than named: the code and a zero byte.
  Bytes expected_key = Provisioned(7).code;
  expected_key.push_back(0);
  Append(expected_key, PackedDecimal(1, 4));
  EXPECT_EQ(key, expected_key);

  Append(request, Bytes(4, 0));
  Bytes record = Query(0, request);
  const std::size_t codes = parameters.numeric_code_length + parameters.cipher_source_length;
  ASSERT_EQ(record.size(), 143 + makeout_record.size() + codes + 2);
  EXPECT_EQ(record[0], 7);
  EXPECT_EQ(record[1], 0) << "flags";
  EXPECT_EQ(record[2], 9);
  EXPECT_EQ(ReadBigEndian(record, 3, 4), record.size() - 7);
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(7, 7), ByteView(result).last(7)));
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(23, 12), ByteView(makeout_record).subspan(20, 12)));
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(35, key.size()), key));
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(75, 20), ByteView(makeout_record).subspan(32, 20)));
  EXPECT_EQ(record[95], 9);
  EXPECT_EQ(record[127], 0x37);
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(129, 6), Identity(token_.disk)));
  EXPECT_EQ(ReadBigEndian(record, 141, 2), 2u);
  EXPECT_TRUE(std::ranges::equal(ByteView(record).subspan(143, makeout_record.size()), makeout_record));
  EXPECT_TRUE(
      std::ranges::equal(ByteView(record).subspan(143 + makeout_record.size(), codes), ByteView(result).first(codes)));
  EXPECT_EQ(record[record.size() - 2], 0xFF);
  EXPECT_EQ(record[record.size() - 1], 0xFF);
  for (std::size_t at : {14, 22, 100, 128, 135, 140}) EXPECT_EQ(record[at], 0) << "byte " << at;
}

TEST_F(InvoiceMakeoutTest, TakesNumbersSectionBySectionUntilNoneIsLeft) {
  Select(26);
  const TypeParameters& parameters = Provisioned(26).parameters;
  // A second section, written after the provisioned one, so used after it.
  Bytes section{26};
  Bytes code(parameters.key_length_1, 0x42);
  Append(section, code);
  Append(section, PackedDecimal(900, parameters.key_length_2));
  AppendBigEndian(section, 2, 4);
  ASSERT_EQ(Run(WriteSection, 27, 0, Cryptogram(section)).status, kDone);
  EXPECT_EQ(NumbersLeftOf(26), 7u);

  std::vector<Bytes> keys;
  for (int invoice = 0; invoice < 7; ++invoice) keys.push_back(KeyOf(MakeOut(), parameters));
  for (std::uint64_t index = 0; index < 5; ++index) {
    EXPECT_EQ(keys[index], RequestKey(26, index)) << index;
  }
  Bytes ninth_hundred = code;
  Append(ninth_hundred, PackedDecimal(901, parameters.key_length_2));
  EXPECT_EQ(keys[6], ninth_hundred);

  session_.pending_result.reset();
  EXPECT_EQ(Run(MakeOutInvoice, 21, 0, MakeoutRecord()).status, kNoRoom);
  EXPECT_FALSE(session_.pending_result);
  EXPECT_EQ(NumbersLeftOf(26), 0u);
  EXPECT_EQ(ReadQuery(50), Hex("00000007 00000000 00000007"));
}

}  // namespace
}  // namespace ovix::sim::token
