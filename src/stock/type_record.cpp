/*
 * Takes the sizes of an invoice type out of the token's type record and judges the record's form.
 * The two functions are independent: sizes are taken from whatever entries are present, even if
 * the record is then found malformed. Both rely on the length in the record's head, and the
 * extraction is also bounded by the bytes really there.
 */
#include "stock/type_record.h"

#include <algorithm>
#include <cstddef>

namespace ovix {
namespace {

constexpr std::size_t kEntriesOffset = 6;
constexpr std::size_t kEntryLength = 4;
constexpr std::size_t kMinEntries = 7;
// What the library keeps of a record; entries beyond it have no place there.
constexpr std::size_t kRecordArea = 126;

// Member pointers let one table say where each tag's two values go; a further tag needs only a new
// row.
struct TaggedValues {
  std::uint8_t tag;
  std::uint8_t InvoiceTypeParameters::*first;
  std::uint8_t InvoiceTypeParameters::*second;
};

constexpr TaggedValues kTaggedValues[] = {
    {0x00, &InvoiceTypeParameters::KeyLength1, &InvoiceTypeParameters::IssuedLength1},
    {0x01, &InvoiceTypeParameters::KeyLength2, &InvoiceTypeParameters::IssuedLength2},
    {0xFE, &InvoiceTypeParameters::NumericCodeUnits, &InvoiceTypeParameters::NumericCodeLength},
    {0xFF, &InvoiceTypeParameters::CipherBlockLength, &InvoiceTypeParameters::CipherSourceLength},
};

// Bytes 1 and 2, high byte first; a record too short to hold them lists nothing.
std::size_t EntryListLength(std::span<const std::uint8_t> record) {
  // Bytes 0x01 0x04 give 1 * 256 + 4 = 260.
  return record.size() < 3 ? 0 : std::size_t{record[1]} * 256 + record[2];
}

void TakeEntry(std::span<const std::uint8_t> entry, InvoiceTypeParameters& parameters) {
  const auto* tagged = std::find_if(std::begin(kTaggedValues), std::end(kTaggedValues),
                                    [&](const TaggedValues& values) { return values.tag == entry[0]; });
  if (tagged == std::end(kTaggedValues)) return;
  parameters.*(tagged->first) = entry[1];
  parameters.*(tagged->second) = entry[2];
}

}  // namespace

void TakeTypeParameters(std::span<const std::uint8_t> record, InvoiceTypeParameters& parameters) {
  const std::span kept = record.first(std::min(record.size(), kRecordArea));
  const std::size_t entries = EntryListLength(record) / kEntryLength;
  // Both bounds are needed, since the head may claim more than arrived: in a record of 20 bytes,
  // entries at 6, 10 and 14 are read, and the one at 18 would end at 22, so the loop stops.
  for (std::size_t offset = kEntriesOffset, i = 0; i < entries && offset + kEntryLength <= kept.size();
       ++i, offset += kEntryLength) {
    TakeEntry(kept.subspan(offset, kEntryLength), parameters);
  }
}

bool IsWellFormedTypeRecord(std::span<const std::uint8_t> record) {
  const std::size_t length = EntryListLength(record);
  // The shortest record to pass has 6 + 7 * 4 = 34 bytes. One under three bytes counts as length 0
  // and fails the size comparison.
  return record.size() == kEntriesOffset + length && length / kEntryLength >= kMinEntries;
}

}  // namespace ovix
