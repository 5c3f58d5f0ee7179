/*
 * Decodes the hex text of a type record into named sizes in one pass over its tagged entries.
 * Sizes that no entry sets stay 0, which the character counts of TypeSizes take as having no such
 * code.
 */
#include "core/type_sizes.h"

#include "core/hex.h"

namespace ovix::tool {
namespace {

constexpr std::size_t kEntriesOffset = 6;
constexpr std::size_t kEntryLength = 4;
// The 6-byte head and 30 entries of 4 bytes: 6 + 120.
constexpr std::size_t kRecordArea = 126;

}  // namespace

Value TypeSizes::Report() const {
  Value report = Value::Object();
  report.Set("type", type)
      .Set("key_length_1", key_length_1)
      .Set("key_length_2", key_length_2)
      .Set("issued_length_1", issued_length_1)
      .Set("issued_length_2", issued_length_2)
      .Set("numeric_code_units", numeric_code_units)
      .Set("numeric_code_length", numeric_code_length)
      .Set("cipher_block_length", cipher_block_length)
      .Set("cipher_source_length", cipher_source_length);
  return report;
}

TypeSizes ParseTypeRecord(int type, const std::string& record_hex) {
  TypeSizes sizes;
  sizes.type = type;
  const std::size_t record_length = record_hex.size() / 2;
  const std::size_t kept = std::min(record_length, kRecordArea);
  // Bytes 1 and 2 give the length of the entries in bytes, so 8 means two entries, at offsets 6
  // and 10. A record under 3 bytes has no such field.
  const std::size_t entries = record_length < 3 ? 0 : HexNumber(record_hex, 2, 2) / kEntryLength;
  // Stops at the declared count or the kept area, whichever comes first, and skips a cut-off last
  // entry.
  for (std::size_t offset = kEntriesOffset, i = 0; i < entries && offset + kEntryLength <= kept;
       ++i, offset += kEntryLength) {
    const int first = static_cast<int>(HexNumber(record_hex, 2 * (offset + 1), 1));
    const int second = static_cast<int>(HexNumber(record_hex, 2 * (offset + 2), 1));
    // The first byte of an entry is its tag; a repeated tag overwrites the earlier sizes, and an
    // unknown one is passed over.
    switch (HexNumber(record_hex, 2 * offset, 1)) {
      case 0x00: sizes.key_length_1 = first, sizes.issued_length_1 = second; break;
      case 0x01: sizes.key_length_2 = first, sizes.issued_length_2 = second; break;
      case 0xFE: sizes.numeric_code_units = first, sizes.numeric_code_length = second; break;
      case 0xFF: sizes.cipher_block_length = first, sizes.cipher_source_length = second; break;
      default: break;
    }
  }
  return sizes;
}

}  // namespace ovix::tool
