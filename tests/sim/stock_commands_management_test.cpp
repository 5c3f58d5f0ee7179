// Management data, declarations and invoice types: what goes in under the management key
// comes back out by its selector, its time or its type.
#include <gtest/gtest.h>

#include "invoice_commands_fixture.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

// Sends encrypted records to the management commands and reads them back through the selector,
// listing and query commands. The helpers separate building a record from encrypting and sending
// it, so a test can damage a record, join several or pair it with the wrong type number. Stored
// data, the installed types and the selected type carry over from step to step within a test, and
// later expectations rely on them. Refused input is followed in places by a read that shows
// nothing was stored.
class StockCommandsManagementTest : public InvoiceCommandsTest {
 protected:
  // One selector byte, a two-byte big-endian length, then the content: "abc" under 0x12 is 12 0003
  // 616263.
  static Bytes ManagementRecord(std::uint8_t selector, std::string_view content) {
    Bytes record{selector};
    AppendBigEndian(record, content.size(), 2);
    Append(record, AsBytes(content));
    return record;
  }
  // A selector with nothing stored also answers kDone with no data, so an empty result means
  // absent or deleted, not failed.
  Bytes Content(std::uint8_t selector) {
    Answer answer = Read(ReadManagementData, 17, selector);
    EXPECT_EQ(answer.status, kDone);
    return answer.data;
  }
  // The type is given apart from the record, which names its own type, so the two can be made to
  // disagree.
  std::uint16_t Install(std::uint8_t type, const Bytes& record) {
    return Run(UpdateInvoiceType, 18, type, Cryptogram(record)).status;
  }
  static Bytes TypeRecord(std::uint8_t type, TypeParameters parameters = {6, 6, 4, 4, 10, 8, 56, 32}) {
    return BuildTypeRecord(type, StandardEntries(parameters));
  }
};

TEST_F(StockCommandsManagementTest, ManagementDataRoundTrips) {
  ASSERT_EQ(Run(WriteManagementData, 16, 0, Cryptogram(ManagementRecord(0x12, "abc"))).status, kDone);
  ASSERT_EQ(Run(WriteManagementData, 16, 0, Cryptogram(ManagementRecord(0xBF, std::string(40, 'z')))).status, kDone);
  EXPECT_EQ(Content(0x12), Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(Content(0x13), Bytes());
  // Each stored record is listed as its selector and two-byte length without the content: 3 bytes
  // under 0x12 and 40, or 0x28, under 0xBF.
  EXPECT_EQ(ReadQuery(65), *FromHex("120003BF0028"));

  ASSERT_EQ(Run(WriteManagementData, 16, 0, Cryptogram(ManagementRecord(0x12, ""))).status, kDone);
  EXPECT_EQ(Content(0x12), Bytes()) << "empty content deletes";
  EXPECT_EQ(ReadQuery(65), *FromHex("BF0028"));

  Bytes overlong = ManagementRecord(0x12, "abc");
  // Changes the low byte of the length. The record then claims 3 + 20 = 23 bytes, more than the
  // single 16-byte block it is padded to.
  overlong[2] = 20;  // past the block, where no padding can stand in for it
  struct Case {
    const char* what;
    Bytes data;
    std::uint16_t status;
  };
  // Records that decrypt but read wrongly give kMalformedRecord; data that is empty or not a
  // multiple of 16 bytes gives kCheckFailed. Two records in one text are refused here, although a
  // declaration may carry several.
  for (const Case& refused :
       {Case{"type record selector", Cryptogram(ManagementRecord(0xC0, "x")), kMalformedRecord},
        Case{"content past the end", Cryptogram(overlong), kMalformedRecord},
        Case{"two records", Cryptogram([] {
               Bytes two = ManagementRecord(1, "a");
               Append(two, ManagementRecord(2, "b"));
               return two;
             }()),
             kMalformedRecord},
        Case{"not whole blocks", Bytes(17, 0), kCheckFailed}, Case{"nothing", Bytes(), kCheckFailed}}) {
    EXPECT_EQ(Run(WriteManagementData, 16, 0, refused.data).status, refused.status) << refused.what;
  }
  EXPECT_EQ(Read(ReadManagementData, 17, 0xC1).status, kWrongParameter);
}

TEST_F(StockCommandsManagementTest, ReadsTheSelectedTypesRecordUnderSelector0xC0) {
  // No type is selected yet, and this selector has nothing to show without one.
  EXPECT_EQ(Read(ReadManagementData, 17, 0xC0).status, kNotAllowed);
  Select(7);
  EXPECT_EQ(Content(0xC0), BuildTypeRecord(7, StandardEntries(Provisioned(7).parameters)));
}

TEST_F(StockCommandsManagementTest, DeclarationStoresEveryRecordAndTakesTheClock) {
  Answer before = Read(ReadDeclarationTime, 24, 0);
  EXPECT_TRUE(ToHex(before.data).ends_with("01000000")) << "provisioned on the first of the month";
  // Two texts encrypted one after the other, each padded on its own.
  Bytes declaration = Cryptogram(ManagementRecord(0x20, "first"));
  // The record lengths are 8 and 23 bytes, so the texts take one and two blocks, and the second
  // record starts on a block boundary.
  Append(declaration, Cryptogram(ManagementRecord(0x21, std::string(20, 's'))));
  ASSERT_EQ(Run(Declare, 26, 0, declaration).status, kDone);
  EXPECT_EQ(Content(0x20), Bytes(AsBytes("first").begin(), AsBytes("first").end()));
  EXPECT_EQ(Content(0x21).size(), 20u);

  // Fourteen bytes: the token's clock in the first seven, the time of the declaration in the last
  // seven.
  Bytes times = ReadQuery(64);
  ASSERT_EQ(times.size(), 14u);
  Answer after = Read(ReadDeclarationTime, 24, 1);
  EXPECT_EQ(after.data, Bytes(times.begin() + 7, times.end()));
  std::int64_t clock = *ParseClockRecord(ByteView(times).first(7));
  // Some slack is needed because the clock may move on between the declaration and the query.
  EXPECT_LE(clock - *ParseClockRecord(after.data), 2) << "declared at the token's clock";

  Bytes damaged = Cryptogram(ManagementRecord(0x22, "kept?"));
  // The first record is valid and the second has a refused selector, so finding 0x22 empty
  // afterwards shows that the good one was not kept either.
  Append(damaged, Cryptogram(ManagementRecord(0xC5, "bad")));
  EXPECT_EQ(Run(Declare, 26, 0, damaged).status, kMalformedRecord);
  EXPECT_EQ(Content(0x22), Bytes()) << "all records or none";
  Bytes unpadded = ManagementRecord(0x23, "abc");
  // Filled up with zeros and encrypted directly, because Cryptogram would add proper padding. The
  // length is right, so only the missing padding can cause the refusal.
  unpadded.resize(16, 0x00);
  EXPECT_EQ(Run(Declare, 26, 0, Encrypt(kManagement, unpadded)).status, kMalformedRecord);
}

TEST_F(StockCommandsManagementTest, InstallsListsSelectsAndRemovesTypes) {
  EXPECT_EQ(Read(ListInvoiceTypes, 19, 0).data, Hex("03 0400000005 0700000005 1A00000005"));
  ASSERT_EQ(Install(9, TypeRecord(9, {2, 3, 1, 2, 4, 4, 0, 0})), kDone);
  // A count, then a type byte and a four-byte figure for each, in order of type: 9 goes before
  // 0x1A. The figure is 0 for the new type, which has no sections.
  EXPECT_EQ(Read(ListInvoiceTypes, 19, 0).data, Hex("04 0400000005 0700000005 0900000000 1A00000005"));
  Select(9);
  EXPECT_EQ(Content(0xC0), TypeRecord(9, {2, 3, 1, 2, 4, 4, 0, 0}));

  Bytes trailing = TypeRecord(9);
  trailing.push_back(0);
  struct Case {
    const char* what;
    std::uint8_t type;
    Bytes record;
    std::uint16_t status;
  };
  // The last row alters one size, 56 to 60, of a type that has sections; installing type 4 again
  // with its own sizes is accepted just after.
  for (const Case& refused :
       {Case{"another type's record", 8, TypeRecord(9), kMalformedRecord},
        Case{"key longer than issued", 9, TypeRecord(9, {7, 6, 4, 4, 10, 8, 56, 32}), kMalformedRecord},
        Case{"more after the record", 9, trailing, kMalformedRecord},
        Case{"new sizes for a type in use", 4, TypeRecord(4, {6, 6, 4, 4, 10, 8, 60, 32}), kNotAllowed}}) {
    EXPECT_EQ(Install(refused.type, refused.record), refused.status) << refused.what;
  }
  EXPECT_EQ(Install(4, BuildTypeRecord(4, StandardEntries(Provisioned(4).parameters))), kDone) << "same sizes";

  // byte3 = 1 asks for removal, which must come without data.
  EXPECT_EQ(Run(UpdateInvoiceType, 18, 9, Bytes{1}, {.byte3 = 1}).status, kWrongLength);
  EXPECT_EQ(Run(UpdateInvoiceType, 18, 9, {}, {.byte3 = 2}).status, kWrongParameter);
  ASSERT_EQ(Run(UpdateInvoiceType, 18, 4, {}, {.byte3 = 1}).status, kDone);
  EXPECT_EQ(Run(UpdateInvoiceType, 18, 4, {}, {.byte3 = 1}).status, kNotFound);
  // This listing covers every type and each entry starts with its type byte, so a first byte of 7
  // means that no section of type 4 is left.
  EXPECT_EQ(Read(ListSections, 28, 1).data.front(), 7) << "its sections went with it";
  EXPECT_EQ(Run(SelectInvoiceType, 20, 4).status, kNotFound);
  // Type 9 is still the selected one; removing type 4 did not disturb that.
  EXPECT_EQ(Run(MakeOutInvoice, 21, 0, MakeoutRecord()).status, kNoRoom) << "9 has no sections";
  ASSERT_EQ(Run(UpdateInvoiceType, 18, 9, {}, {.byte3 = 1}).status, kDone);
  // The status moves from kNoRoom to kNotAllowed, which tells a type without sections from no
  // selected type at all.
  EXPECT_EQ(Run(MakeOutInvoice, 21, 0, MakeoutRecord()).status, kNotAllowed) << "removing a type ends its selection";
}

TEST_F(StockCommandsManagementTest, HoldsAtMost15Types) {
  // Types 30 to 41 are twelve, which with the three provisioned ones makes 15.
  for (std::uint8_t type = 30; type < 42; ++type) ASSERT_EQ(Install(type, TypeRecord(type)), kDone);
  EXPECT_EQ(Install(42, TypeRecord(42)), kNoRoom);
  EXPECT_EQ(Install(30, TypeRecord(30)), kDone) << "replacing takes no room";
  EXPECT_EQ(Read(ListInvoiceTypes, 19, 0).data.front(), 15);
}

}  // namespace
}  // namespace ovix::sim::token
