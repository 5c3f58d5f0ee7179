// Invoices as the tool makes them out, finds them again and voids them, through the
// library's exports; shared by the invoicing commands and the demo.
#pragma once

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

  std::string Key(const TypeSizes& sizes) const;
  Value Report(const TypeSizes& sizes) const;
};

// The record file of `ovix issue`: the make-out record as hex text, in any letter case,
// with blanks, line ends and #-comments allowed; at least 140 bytes. A ToolError says
// what is wrong with it.
std::string ReadRecordFile(const std::string& path);

// Makes out one invoice of `kind` from the record (hex) on the open token, whose type
// `sizes` was selected and whose PIN was checked.
IssuedInvoice MakeOut(const TypeSizes& sizes, int kind, const std::string& record_hex);

// Query mode 0 (one invoice by key and issue date, "00000000" for any), 1 (issued between
// two dates) or 33 (issued on a date), decoded and cut into invoices.
std::vector<StoredInvoice> QueryByKey(const TypeSizes& sizes, const std::string& key, const std::string& date);
std::vector<StoredInvoice> QueryBetween(const TypeSizes& sizes, const std::string& from, const std::string& to);
std::vector<StoredInvoice> QueryDay(const TypeSizes& sizes, const std::string& date);

// Voids the invoice with `key` at `void_time` (YYYYMMDDhhmmss; the token's clock when empty).
void VoidInvoice(const TypeSizes& sizes, const std::string& key, const std::string& void_time);

// Signs the invoice with `key` issued on `date` with a printable `text` (mode 1).
void SignInvoice(const TypeSizes& sizes, const std::string& key, const std::string& date, const std::string& text);

}  // namespace ovix::tool
