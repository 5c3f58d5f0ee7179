/*
 * Makes out an invoice through the library and cuts the one string it returns into named pieces.
 * The string has no separators, so the pieces are found purely from the selected type's sizes, and
 * the total length is checked before any cutting. The codes a type lacks have size zero, come out
 * empty and are left out of the report.
 */
#include <string_view>

#include "core/tool_error.h"
#include "invoicing/invoice_key.h"
#include "invoicing/invoices.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kIssueTimeCharacters = 14;
// The longest make-out result and its NUL.
constexpr std::size_t kResultBuffer = 2055;

}  // namespace

std::string IssuedInvoice::Key(const TypeSizes& sizes) const { return InvoiceKey(sizes, key_part_1, key_part_2); }

Value IssuedInvoice::Report(const TypeSizes& sizes) const {
  Value report = Value::Object();
  report.Set("type", sizes.type).Set("key", Key(sizes));
  if (!numeric_code.empty()) report.Set("numeric_code", numeric_code);
  if (!cipher_text.empty()) report.Set("cipher_text", cipher_text);
  report.Set("key_part_1", key_part_1).Set("key_part_2", key_part_2).Set("issue_time", issue_time);
  return report;
}

IssuedInvoice MakeOut(const TypeSizes& sizes, int kind, const std::string& record_hex) {
  std::string result(kResultBuffer, '\0');
  Require(OX_MakeoutInvo(kind, record_hex.c_str(), result.data()),
          "making out an invoice of type " + std::to_string(sizes.type));
  // The buffer was filled with zeros, so the first NUL ends what the library wrote.
  result.resize(result.find('\0'));
  // Code sizes are already in characters, while the issued length is in bytes and counts twice.
  const std::size_t expected = static_cast<std::size_t>(sizes.NumericCodeCharacters() + sizes.CipherCharacters() +
                                                        2 * sizes.IssuedLength()) +
                               kIssueTimeCharacters;
  if (result.size() != expected) {
    throw ToolError("the make-out result has " + std::to_string(result.size()) + " characters where type " +
                    std::to_string(sizes.type) + " has " + std::to_string(expected));
  }
  const std::string_view pieces = result;
  std::size_t at = 0;
  // Each call moves `at` past its piece, so the order of the calls below is the layout of the
  // result and must not change. With an issued_length_1 of 16, key_part_1 takes 32 characters.
  auto take = [&](std::size_t count) {
    std::string piece(pieces.substr(at, count));
    at += count;
    return piece;
  };
  IssuedInvoice invoice;
  invoice.numeric_code = take(sizes.NumericCodeCharacters());
  invoice.cipher_text = take(sizes.CipherCharacters());
  invoice.key_part_1 = take(2 * sizes.issued_length_1);
  invoice.key_part_2 = take(2 * sizes.issued_length_2);
  invoice.issue_time = take(kIssueTimeCharacters);
  return invoice;
}

}  // namespace ovix::tool
