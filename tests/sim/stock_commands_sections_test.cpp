// Sections of invoice numbers: written under the management key or a diversified one,
// checked against their type's sizes and each other, listed and deleted while unused.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"

namespace ovix::sim::token {
namespace {

// Builds section records byte by byte, sends them encrypted and compares the listings with exact
// expected bytes. A listed section is its record followed by a count of used numbers, so the
// listing helpers take that count and MakeOut raises it. Types 4, 7 and 26 each start with one
// provisioned section, which every expected listing and the capacity count must include. Where the
// session holds a challenge, the tests set it directly before the command that uses it.
class StockCommandsSectionsTest : public InvoiceCommandsTest {
 protected:
  // A section record of type 4 (K1 = 6, K2 = 4).
  static Bytes Section(std::uint64_t first, std::uint32_t count, std::uint8_t code_byte = 0x77) {
    Bytes record{4};
    Append(record, Bytes(6, code_byte));
    // Type, six code bytes, four bytes of packed decimal and a four-byte count make 15 bytes.
    // First number 100 is stored as 00 00 01 00.
    Append(record, PackedDecimal(first, 4));
    AppendBigEndian(record, count, 4);
    return record;
  }
  static Bytes Listed(const Bytes& record, std::uint32_t used = 0) {
    Bytes listed = record;
    AppendBigEndian(listed, used, 4);
    return listed;
  }
  Bytes ProvisionedListing(std::uint8_t type, std::uint32_t used = 0) {
    const ProvisionedType& provisioned = Provisioned(type);
    Bytes listed{type};
    Append(listed, provisioned.code);
    Append(listed, provisioned.first_number);
    AppendBigEndian(listed, provisioned.count, 4);
    AppendBigEndian(listed, used, 4);
    return listed;
  }
  std::uint16_t Write(const Bytes& record) { return Run(WriteSection, 27, 0, Cryptogram(record)).status; }
  std::uint16_t Delete(const Bytes& selector) { return Run(DeleteUnusedSection, 29, 0, Cryptogram(selector)).status; }
  Bytes List(std::uint8_t which) {
    Answer answer = Read(ListSections, 28, which);
    EXPECT_EQ(answer.status, kDone);
    return answer.data;
  }
};

TEST_F(StockCommandsSectionsTest, WritesUnderTheManagementKeyOrOneDiversifiedByTheChallenge) {
  Select(4);
  ASSERT_EQ(Write(Section(100, 10)), kDone);

  const Bytes challenge(16, 0x5C);
  const Bytes diversified = Cryptogram(Section(200, 10), challenge);
  // The session has no challenge yet, so even a correctly encrypted record is refused.
  EXPECT_EQ(Run(WriteSection, 27, 1, diversified).status, kNoChallenge);
  session_.last_random = challenge;
  // This text is under the plain management key, so opening it with the diversified one yields
  // other bytes than the record that was sent.
  EXPECT_EQ(Run(WriteSection, 27, 1, Cryptogram(Section(300, 10))).status, kNotFound) << "opened with the wrong key";
  EXPECT_FALSE(session_.last_random) << "the challenge is used up either way";
  // Has to be set again, because the failed attempt consumed it.
  session_.last_random = challenge;
  ASSERT_EQ(Run(WriteSection, 27, 1, diversified).status, kDone);
  EXPECT_EQ(Run(WriteSection, 27, 1, diversified).status, kNoChallenge);
  EXPECT_EQ(Run(WriteSection, 27, 2, Cryptogram(Section(400, 10))).status, kWrongParameter);

  // The sections starting at 300 and 400 are absent, since their writes were refused.
  Bytes expected = ProvisionedListing(4);
  Append(expected, Listed(Section(100, 10)));
  Append(expected, Listed(Section(200, 10)));
  EXPECT_EQ(List(0), expected);
}

TEST_F(StockCommandsSectionsTest, RefusesSectionsThatDoNotFitOrOverlap) {
  const Bytes provisioned_code = Provisioned(4).code;
  Bytes overlapping{4};
  Append(overlapping, provisioned_code);
  // Numbers 5 to 7 under the provisioned code, which already covers 1 to 5, so they share number
  // 5.
  Append(overlapping, PackedDecimal(5, 4));
  AppendBigEndian(overlapping, 3, 4);
  Bytes not_decimal = Section(10, 1);
  // Byte 7 is the first byte of the number, after one type byte and six code bytes; the A in 0x1A
  // is not a decimal digit.
  not_decimal[7] = 0x1A;
  Bytes trailing = Section(10, 1);
  trailing.push_back(0x00);
  Bytes unknown_type = Section(10, 1);
  unknown_type[0] = 5;
  struct Case {
    const char* what;
    Bytes record;
    std::uint16_t status;
  };
  // In the second row the last number would be 99999999 + 2 - 1 = 100000000, nine digits where
  // four bytes hold eight.
  for (const Case& refused :
       {Case{"no numbers", Section(10, 0), kMalformedRecord},
        Case{"past four bytes of digits", Section(99999999, 2), kMalformedRecord},
        Case{"not packed decimal", not_decimal, kMalformedRecord},
        Case{"not padding after it", trailing, kMalformedRecord}, Case{"no such type", unknown_type, kNotFound},
        Case{"overlaps the provisioned one", overlapping, kNotAllowed}}) {
    EXPECT_EQ(Write(refused.record), refused.status) << refused.what;
  }
  EXPECT_EQ(Run(WriteSection, 27, 0, Bytes(15, 0)).status, kCheckFailed) << "not whole blocks";

  overlapping[10] = 0x06;  // first number 6: right after the provisioned 1 to 5
  EXPECT_EQ(Write(overlapping), kDone);
  EXPECT_EQ(Write(Section(99999998, 2)), kDone) << "up to the last four-byte number";
  // Covers 99999990 to 99999998 and so meets the section just written in its last number.
  EXPECT_EQ(Write(Section(99999990, 9)), kNotAllowed);
  EXPECT_EQ(Write(Section(99999990, 9, 0x78)), kDone) << "the same numbers under another code";
}

TEST_F(StockCommandsSectionsTest, ListsTheTypesSectionsEveryTypesAndThoseWithNumbersLeft) {
  EXPECT_EQ(Read(ListSections, 28, 0).status, kNotAllowed) << "no type selected";
  Select(4);
  ASSERT_EQ(Write(Section(100, 1)), kDone);
  // The number comes from the provisioned section, not from the one just written, as the used
  // counts below show.
  MakeOut();
  Bytes all_of_type = ProvisionedListing(4, 1);
  Append(all_of_type, Listed(Section(100, 1)));
  EXPECT_EQ(List(0), all_of_type);
  EXPECT_EQ(ReadQuery(32), all_of_type);

  // Four more invoices use up the provisioned five, so selector 2 leaves that section out while
  // selector 1 still lists it.
  for (int invoice = 0; invoice < 4; ++invoice) MakeOut();
  EXPECT_EQ(List(2), Listed(Section(100, 1))) << "the provisioned section is used up";

  Bytes every = ProvisionedListing(4, 5);
  Append(every, ProvisionedListing(7));
  Append(every, ProvisionedListing(26));
  // The added section comes last although it is of type 4: this list is not grouped by type.
  Append(every, Listed(Section(100, 1)));
  EXPECT_EQ(List(1), every);
  EXPECT_EQ(Read(ListSections, 28, 3).status, kWrongParameter);
}

TEST_F(StockCommandsSectionsTest, DeletesOnlyUnusedSections) {
  Select(4);
  ASSERT_EQ(Write(Section(100, 3)), kDone);
  ASSERT_EQ(Write(Section(200, 3)), kDone);
  MakeOut();
  // The selector starts with its own length, 6 + 4 = 10, then gives the code and first number that
  // identify the section.
  Bytes provisioned_key{10};
  Append(provisioned_key, Provisioned(4).code);
  Append(provisioned_key, Provisioned(4).first_number);
  EXPECT_EQ(Delete(provisioned_key), kNotAllowed) << "in use";

  Bytes named{10};
  Append(named, Bytes(6, 0x77));
  Append(named, PackedDecimal(100, 4));
  EXPECT_EQ(Delete(named), kDone);
  EXPECT_EQ(Delete(named), kNotFound);
  EXPECT_EQ(Delete(Bytes{9, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kMalformedRecord) << "not K1 + K2 bytes";
  EXPECT_EQ(Delete(Bytes{11, 1}), kMalformedRecord) << "cut short";

  // A single byte 0xFF in place of a key deletes all unused sections. That takes the one at 200
  // and the provisioned ones of types 7 and 26; type 4's stays because one number is used.
  EXPECT_EQ(Delete(Bytes{1, 0xFF}), kDone);
  EXPECT_EQ(List(1), ProvisionedListing(4, 1)) << "every unused section of every type is gone";
}

TEST_F(StockCommandsSectionsTest, HoldsAtMost256Sections) {
  // Adds 253 sections to the three provisioned ones, 256 in all. Each has one number of its own,
  // from 103 to 355, so none is refused for overlapping, and neither would 1000 be.
  for (std::uint32_t section = 3; section < 256; ++section) ASSERT_EQ(Write(Section(100 + section, 1)), kDone);
  EXPECT_EQ(Write(Section(1000, 1)), kNoRoom);
}

}  // namespace
}  // namespace ovix::sim::token
