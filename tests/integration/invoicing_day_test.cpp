// A whole day at the till: two invoice types made out, voided (issued and blank numbers),
// signed and uploaded, ovix-sim killed and restarted at noon, and in the evening the
// token holds exactly what the day's acknowledged commands made.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

constexpr const char* kDay = "20300615";

// What the token should hold for one used number.
struct ExpectedInvoice {
  // Both key parts are kept at their issued length, zero-filled, as the token returns them in
  // stored records.
  std::string key_part_1;
  std::string key_part_2;
  std::string issue_time;
  std::string numeric_code;  // empty for a blank number
  std::string cipher_text;
  bool voided = false;
  bool uploaded = false;
  std::string signature;

  std::string IssuedKey() const { return key_part_1 + key_part_2; }
};

// Each helper first makes the library call and then, only if it was accepted, records the same
// change in day_. ExpectTheDayOf finally compares the token with that model. A position in a
// type's list is also the order of use: index 0 is the section's number 1, and a voided blank
// takes a place like any other.
class InvoicingDay : public SimWorld {
 protected:
  // The calls that follow work on the selected type, so the helpers select again each time instead
  // of relying on what an earlier one left.
  void Select(int type) {
    char record[8193] = {};
    ASSERT_EQ(OX_SelectInvoType(type, record), 0) << LastError();
  }

  // Alternates the two types; every fifth invoice is of kind 1.
  void MakeOutInvoices(int count) {
    // A count of 20 gives ten invoices of each type. Kind 1 falls on indexes 0, 5, 10 and 15, so
    // both types get two of them.
    for (int index = 0; index < count; ++index) {
      int type = index % 2 == 0 ? 4 : 7;
      std::vector<ExpectedInvoice>& invoices = day_[type];
      std::string buyer = "BUYER" + std::to_string(invoices.size());
      IssuedInvoice issued = MakeOut(token_, type, index % 5 == 0 ? 1 : 0, MakeoutRecord(buyer, "SELLER OF THE DAY"));
      // A refused make-out comes back with empty fields; stopping here keeps it out of the model.
      ASSERT_FALSE(issued.issue_time.empty());
      const ProvisionedType& sizes = token_.Type(type);
      // The expected number is the list's length plus 1. For type 4 after noon the list holds ten
      // invoices and one blank, so the next number must be 12.
      EXPECT_EQ(issued.key_part_2.substr(0, 2 * sizes.key_length_2),
                SectionKey(sizes, invoices.size() + 1).substr(2 * sizes.key_length_1))
          << "numbers are used in order, a blank one skipped";
      EXPECT_EQ(issued.IssueDate(), kDay);
      ExpectedInvoice made;
      made.key_part_1 = issued.key_part_1;
      made.key_part_2 = issued.key_part_2;
      made.issue_time = issued.issue_time;
      made.numeric_code = issued.numeric_code;
      made.cipher_text = issued.cipher_text;
      invoices.push_back(made);
    }
  }

  // The key as requests need it: each part is cut from its issued length to its key length, which
  // drops the zero fill.
  std::string KeyOf(int type, std::size_t index) {
    const ProvisionedType& sizes = token_.Type(type);
    const ExpectedInvoice& invoice = day_[type].at(index);
    return invoice.key_part_1.substr(0, 2 * sizes.key_length_1) + invoice.key_part_2.substr(0, 2 * sizes.key_length_2);
  }

  void Void(int type, std::size_t index) {
    Select(type);
    ASSERT_EQ(OX_BlankoutInvo(VoidRequest(KeyOf(type, index), std::string(kDay) + "150000").c_str()), 0) << LastError();
    day_[type].at(index).voided = true;
  }

  // The next number of the type, voided before it was ever issued.
  void VoidBlank(int type) {
    Select(type);
    const ProvisionedType& sizes = token_.Type(type);
    std::string key = SectionKey(sizes, day_[type].size() + 1);
    ASSERT_EQ(OX_BlankoutInvo(VoidRequest(key, std::string(kDay) + "120500").c_str()), 0) << LastError();
    ExpectedInvoice blank;
    blank.key_part_1 = key.substr(0, 2 * sizes.key_length_1);
    // The token returns key parts filled with zeros to the issued length, so the model needs the
    // same fill for its keys to match. The code and time fields stay empty, which later marks the
    // number as blank.
    blank.key_part_1.resize(2 * sizes.issued_length_1, '0');
    blank.key_part_2 = key.substr(2 * sizes.key_length_1);
    blank.key_part_2.resize(2 * sizes.issued_length_2, '0');
    blank.voided = true;
    day_[type].push_back(blank);
  }

  void Sign(int type, std::size_t index, const std::string& text) {
    Select(type);
    ExpectedInvoice& invoice = day_[type].at(index);
    // The request is the key, the eight digits of the issue date and the text. A blank number has
    // no issue time in the model and so cannot be signed through this helper.
    ASSERT_EQ(OX_SignInvo(1, (KeyOf(type, index) + invoice.issue_time.substr(0, 8) + text).c_str()), 0) << LastError();
    invoice.signature = text;
  }

  void Upload(int type, std::size_t from, std::size_t to) {
    Select(type);
    std::string result = KeyOf(type, from) + KeyOf(type, to) + kDay + "180000" + "00";
    ASSERT_EQ(OX_UpdateUploadInfo(1, result.c_str()), 0) << LastError();
    // Both ends are included: 0 to 6 marks seven invoices. KeyOf has already checked that both
    // indexes exist.
    for (std::size_t index = from; index <= to; ++index) day_[type][index].uploaded = true;
  }

  // Everything the token tells of one type's day against what the day made.
  void ExpectTheDayOf(int type) {
    SCOPED_TRACE("type " + std::to_string(type));
    Select(type);
    const ProvisionedType& sizes = token_.Type(type);
    const std::vector<ExpectedInvoice>& expected = day_[type];
    std::string decoded = Query(1, std::string(kDay) + kDay);
    std::vector<StoredInvoice> stored = SplitRecords(sizes, decoded);
    // Stops on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(stored.size(), expected.size());
    std::size_t voided = 0;
    std::size_t awaiting_count = 0;
    std::string awaiting_upload;
    std::string voided_keys;
    for (std::size_t index = 0; index < stored.size(); ++index) {
      SCOPED_TRACE("invoice " + std::to_string(index));
      const StoredInvoice& invoice = stored[index];
      const ExpectedInvoice& made = expected[index];
      EXPECT_EQ(invoice.key_part_1, made.key_part_1);
      EXPECT_EQ(invoice.key_part_2, made.key_part_2);
      EXPECT_EQ(invoice.numeric_code, made.numeric_code);
      EXPECT_EQ(invoice.cipher_text, made.cipher_text);
      EXPECT_EQ(invoice.Blank(), made.numeric_code.empty());
      // A blank number was never issued, so the model has no time to compare.
      if (!made.issue_time.empty()) {
        EXPECT_EQ(invoice.issue_time, made.issue_time);
      }
      EXPECT_EQ(invoice.Voided(), made.voided);
      // Voiding shows twice in a record, in the flags and in bit 7 of the kind, and the two must
      // agree.
      EXPECT_EQ((invoice.kind & 0x80) != 0, made.voided);
      EXPECT_EQ(invoice.Uploaded(), made.uploaded);
      EXPECT_EQ(invoice.Signed(), !made.signature.empty());
      if (!made.signature.empty()) {
        EXPECT_TRUE(invoice.text.ends_with("MI" + made.signature)) << invoice.text;
      }
      // The keys are joined in order of use, which is the order queries 51 and 52 are expected to
      // give.
      if (made.voided) {
        ++voided;
        voided_keys += made.IssuedKey();
      }
      if (!made.uploaded) {
        ++awaiting_count;
        awaiting_upload += made.IssuedKey();
      }
    }

    std::string daily = Query(33, kDay);
    std::string tail =
        expected.front().IssuedKey() + expected.back().IssuedKey() + CountText(expected.size()) + CountText(voided);
    // Without this check a short answer would make the subtraction below wrap around.
    ASSERT_GE(daily.size(), tail.size());
    EXPECT_EQ(daily.substr(0, daily.size() - tail.size()), decoded) << "the day's records, as in mode 1";
    EXPECT_EQ(daily.substr(daily.size() - tail.size()), tail) << "first and last key, count, voided count";

    // For type 4 this is 21 used, 3 voided and 9 awaiting upload, or "000000150000000300000009";
    // for type 7 it is 20, 2 and 10.
    EXPECT_EQ(Query(50, ""), CountText(expected.size()) + CountText(voided) + CountText(awaiting_count));
    EXPECT_EQ(Query(51, ""), awaiting_upload);
    EXPECT_EQ(Query(52, ""), voided_keys);

    char summary[513] = {};
    ASSERT_EQ(OX_QuerySummary(summary), 0) << LastError();
    // The provisioned section has 1000 numbers, so type 4 ends with 979 left, written "000003D3".
    std::string entry = ByteText(type) + CountText(expected.size()) + CountText(voided) +
                        CountText(1000 - expected.size()) + CountText(0);
    std::string entries = std::string(summary).substr(2);
    bool found = false;
    // Entries have equal length, and stepping by it compares only at their starts, so digits that
    // straddle two entries cannot count as a match.
    for (std::size_t at = 0; at < entries.size(); at += entry.size())
      found |= entries.compare(at, entry.size(), entry) == 0;
    EXPECT_TRUE(found) << summary << " lacks " << entry << ": issued, voided, numbers left, stock";
  }

  std::map<int, std::vector<ExpectedInvoice>> day_;
};

TEST_F(InvoicingDay, EveryAcknowledgedInvoiceAndNothingElseOutlivesARestartAtNoon) {
  OpenToken();
  // The clock is set before the first make-out, as each invoice is expected to carry this date.
  ASSERT_EQ(OX_SetClock(3, (std::string(kDay) + "083000").c_str()), 0) << LastError();

  MakeOutInvoices(20);
  Void(4, 2);
  Void(7, 3);
  Sign(7, 5, "CHECKED BY THE MORNING SHIFT");
  // The range covers the invoice voided above; a voided one is uploaded like the rest.
  Upload(4, 0, 6);

  // The model lives in the test process and outlasts the restart, so whatever the simulator forgot
  // would show in the evening.
  CrashAndRestart();
  OpenToken();

  VoidBlank(4);
  MakeOutInvoices(20);
  Void(7, 12);
  Void(4, 14);
  Sign(4, 15, "AFTERNOON");
  Sign(7, 0, "LATE SIGNATURE");
  Upload(7, 0, 9);
  // This range crosses the restart: 7 to 9 are from the morning, 10 is the voided blank and 11 was
  // issued in the afternoon.
  Upload(4, 7, 11);

  ExpectTheDayOf(4);
  ExpectTheDayOf(7);
}

}  // namespace
}  // namespace ovix::integration
