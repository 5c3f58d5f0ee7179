// Invoices as the tool makes them out, finds them again and voids them, through the
// library's exports; shared by the invoicing commands and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/type_sizes.h"
#include "core/value.h"

namespace ovix::tool {

// What OX_MakeoutInvo gives back, cut into its pieces by the selected type's sizes.
struct IssuedInvoice {
  std::string numeric_code;  // empty when the type has none
  std::string cipher_text;   // empty when the type has none
  std::string key_part_1;    // as issued (IssuedLength1 bytes, hex)
  std::string key_part_2;
  std::string issue_time;    // YYYYMMDDhhmmss

  // The invoice's key as requests name it: KeyLength1 + KeyLength2 bytes, hex.
  std::string Key(const TypeSizes& sizes) const;
  std::string IssueDate() const { return issue_time.substr(0, 8); }
  Value Report(const TypeSizes& sizes) const;
};

// One invoice in the decoded text of query modes 0, 1 and 33.
struct StoredInvoice {
  int flags = 0;  // bit 0 voided, bit 1 signed, bit 2 uploaded
  int kind = 0;   // bit 7 set once voided; 2 for a voided blank number
  std::string issue_time;
  std::string key_part_1;
  std::string key_part_2;
  std::string numeric_code;  // empty for a blank number or a type without one
  std::string cipher_text;
  std::string extension;     // the signature text ("MI..."), empty when none

  bool Voided() const { return (flags & 1) != 0; }
  bool Signed() const { return (flags & 2) != 0; }
  bool Uploaded() const { return (flags & 4) != 0; }
  bool Blank() const { return (kind & 0x7F) == 2; }
  std::string Key(const TypeSizes& sizes) const;
  // The key, issue time, kind, state and codes; the signature without its "MI" when signed.
  Value Report(const TypeSizes& sizes) const;
};

// What query mode 33 tells of a day after its invoices: the first and last key as issued
// (all zero on a day without invoices), how many numbers the day used and how many of
// them are voided.
struct DayRange {
  std::string hex;  // as the token gave it
  std::string first_key;
  std::string last_key;
  std::int64_t count = 0;
  std::int64_t voided = 0;

  Value Report() const;
};

// The issue date that stands for any in query mode 0 and in signing.
inline constexpr char kAnyIssueDate[] = "00000000";

// The record file of `ovix issue`: the make-out record as hex text, in any letter case,
// with blanks, line ends and #-comments allowed; at least 140 bytes. A ToolError says
// what is wrong with it.
std::string ReadRecordFile(const std::string& path);

// Makes out one invoice of `kind` from the record (hex) on the open token, whose type
// `sizes` was selected and whose PIN was checked.
IssuedInvoice MakeOut(const TypeSizes& sizes, int kind, const std::string& record_hex);

// Query mode 0 (one invoice by key and issue date, kAnyIssueDate for any), 1 (issued
// between two dates, both included) or 33 (issued on a date, and the day's range when
// `range` is given), decoded and cut into invoices. Keys and dates are checked first.
std::vector<StoredInvoice> QueryByKey(const TypeSizes& sizes, const std::string& key, const std::string& date);
std::vector<StoredInvoice> QueryBetween(const TypeSizes& sizes, const std::string& from, const std::string& to);
std::vector<StoredInvoice> QueryDay(const TypeSizes& sizes, const std::string& date, DayRange* range = nullptr);

// Voids the invoice with `key` at `void_time` (YYYYMMDDhhmmss; the token's clock when
// empty). The key of the type's next unused number voids that number blank.
void VoidInvoice(const TypeSizes& sizes, const std::string& key, const std::string& void_time);

// Signs the invoice with `key` issued on `date` (kAnyIssueDate for any) with `text`:
// printable ASCII, 1 to 478 - (KeyLength + 4) characters (mode 1).
void SignInvoice(const TypeSizes& sizes, const std::string& key, const std::string& date, const std::string& text);

}  // namespace ovix::tool
