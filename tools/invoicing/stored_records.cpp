/*
 * Splits the text of a query reply into stored invoices and turns those, and the day's range, into
 * reports. Records follow each other without separators, so each one's own length fields tell
 * where the next begins. A record is read from both ends: the head, issue time and key parts stand
 * at fixed places, while the codes and the extension are found by counting back from its end. One
 * record that does not fit fails the whole reply, since the start of the next would be unknown.
 */
#include "invoicing/stored_records.h"

#include <algorithm>
#include <string>

#include "core/hex.h"
#include "core/tool_error.h"
#include "invoicing/invoice_key.h"

namespace ovix::tool {
namespace {

// Where the fields of a record stand in its text (two characters a byte).
constexpr std::size_t kFlagsAt = 2;
constexpr std::size_t kKindAt = 4;
// Counts bytes after the 14 characters of the head, so Next doubles it and adds the head.
constexpr std::size_t kBodyLengthAt = 6;
constexpr std::size_t kIssueTimeAt = 14;
constexpr std::size_t kKeyPartsAt = 70;
constexpr std::size_t kExtensionLengthAt = 282;
constexpr std::size_t kHeadCharacters = 14;
constexpr std::size_t kIssueTimeCharacters = 14;
// Everything before the make-out record, which the codes follow.
constexpr std::size_t kFixedCharacters = 286;
constexpr std::string_view kSignatureMarker = "MI";

// Walks the text once, with at_ at the start of the next record. It borrows the sizes, text and
// description, which must outlive it; the invoices hold copies.
class RecordReader {
 public:
  RecordReader(const TypeSizes& sizes, std::string_view text, std::string_view what)
      : sizes_(sizes), text_(text), what_(what) {}

  std::vector<StoredInvoice> All() {
    std::vector<StoredInvoice> invoices;
    while (at_ < text_.size()) invoices.push_back(Next(invoices.size() + 1));
    return invoices;
  }

 private:
  [[noreturn]] void Fail(std::size_t number, const std::string& problem) const {
    throw ToolError("the reply to " + std::string(what_) + " does not hold together: record " + std::to_string(number) +
                    " " + problem);
  }

  StoredInvoice Next(std::size_t number) {
    const std::string_view rest = text_.substr(at_);
    const std::size_t key_parts_end = kKeyPartsAt + 2 * static_cast<std::size_t>(sizes_.IssuedLength());
    // The key parts end past the fixed 286 characters once IssuedLength exceeds 108, so the larger
    // end is the one to check.
    const std::size_t fixed = std::max(kFixedCharacters, key_parts_end);
    // This comes before any HexNumber call, so the numbers read below are known to be present and
    // to be hex.
    if (rest.size() < fixed || !IsHex(rest.substr(0, fixed))) Fail(number, "is cut short or not hex");
    // An extension of odd length has a character more than the body length counts.
    const std::size_t extension_length = HexNumber(rest, kExtensionLengthAt, 2);
    // A body length of 300 and an extension of 5 characters give 14 + 600 + 1 = 615.
    const std::size_t length = kHeadCharacters + 2 * HexNumber(rest, kBodyLengthAt, 4) + extension_length % 2;
    if (length > rest.size()) Fail(number, "claims more than the reply holds");
    const std::string_view record = rest.substr(0, length);

    StoredInvoice invoice;
    invoice.flags = static_cast<int>(HexNumber(record, kFlagsAt, 1));
    invoice.kind = static_cast<int>(HexNumber(record, kKindAt, 1));
    invoice.issue_time = record.substr(kIssueTimeAt, kIssueTimeCharacters);
    invoice.key_part_1 = record.substr(kKeyPartsAt, 2 * sizes_.issued_length_1);
    invoice.key_part_2 = record.substr(kKeyPartsAt + 2 * sizes_.issued_length_1, 2 * sizes_.issued_length_2);
    // Blank numbers carry no codes, so none are counted or cut for them. Blank() ignores bit 7: a
    // kind of 0x82 is still 2.
    const std::size_t codes = invoice.Blank() ? 0 : sizes_.NumericCodeCharacters() + sizes_.CipherCharacters();
    if (length < fixed + codes + extension_length) Fail(number, "is too short for its codes and extension");
    // The codes end where the extension starts. Counting back avoids having to know how long the
    // make-out record before them is. With length 615, extension 5 and codes of 200 characters
    // they start at 410.
    const std::size_t codes_at = length - extension_length - codes;
    if (!invoice.Blank()) {
      invoice.numeric_code = record.substr(codes_at, sizes_.NumericCodeCharacters());
      invoice.cipher_text = record.substr(codes_at + sizes_.NumericCodeCharacters(), sizes_.CipherCharacters());
    }
    invoice.extension = record.substr(length - extension_length);
    if (!invoice.extension.empty() && !invoice.extension.starts_with(kSignatureMarker)) {
      Fail(number, "has an extension without its marker");
    }
    // The length is at least `fixed` here, so every record moves the position on and the loop in
    // All ends.
    at_ += length;
    return invoice;
  }

  const TypeSizes& sizes_;
  std::string_view text_;
  std::string_view what_;
  std::size_t at_ = 0;
};

std::string State(const StoredInvoice& invoice) {
  // Blank is tested first because a blank number may have its voided bit set as well.
  if (invoice.Blank()) return "blank";
  return invoice.Voided() ? "voided" : "issued";
}

}  // namespace

std::vector<StoredInvoice> SplitStoredRecords(const TypeSizes& sizes, std::string_view text, std::string_view what) {
  return RecordReader(sizes, text, what).All();
}

std::string StoredInvoice::Key(const TypeSizes& sizes) const { return InvoiceKey(sizes, key_part_1, key_part_2); }

Value StoredInvoice::Report(const TypeSizes& sizes) const {
  Value report = Value::Object();
  report.Set("key", Key(sizes))
      .Set("issue_time", issue_time)
      .Set("kind", kind & 0x7F)
      .Set("state", State(*this))
      .Set("signed", Signed())
      .Set("uploaded", Uploaded());
  if (!numeric_code.empty()) report.Set("numeric_code", numeric_code);
  if (!cipher_text.empty()) report.Set("cipher_text", cipher_text);
  // Next let through no extension without the marker, so for a split record this drops exactly
  // those two characters.
  if (!extension.empty()) report.Set("signature", Value::Gbk(extension.substr(kSignatureMarker.size())));
  return report;
}

Value DayRange::Report() const {
  Value report = Value::Object();
  report.Set("first_key", first_key).Set("last_key", last_key).Set("count", count).Set("voided", voided).Set("hex", hex);
  return report;
}

}  // namespace ovix::tool
