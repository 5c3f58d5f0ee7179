// Type records come from the token: whatever their bytes and length, taking the sizes
// from one and judging it must stay inside the record, and the sizes must come from it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "stock/type_record.h"

namespace {

using namespace ovix;

using fuzz::Require;

// Prefilled into each size, so a size that still holds it afterwards counts as not set by the
// record.
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kFirstEntryEnd = 10;
// 6 head bytes and 30 entries of 4 bytes: 6 + 30 * 4 = 126.
constexpr std::size_t kRecordArea = 126;

std::array<std::uint8_t, 8> SizesOf(const InvoiceTypeParameters& p) {
  return {p.KeyLength1,       p.IssuedLength1,     p.KeyLength2,        p.IssuedLength2,
          p.NumericCodeUnits, p.NumericCodeLength, p.CipherBlockLength, p.CipherSourceLength};
}

// High byte first: 00 1C gives 28. Records under three bytes give 0, so the caller expects their
// sizes unchanged.
std::size_t ListLength(std::span<const std::uint8_t> record) {
  return record.size() < 3 ? 0 : std::size_t{record[1]} * 256 + record[2];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> record(data, size);
  const InvoiceTypeParameters untouched{kUntouched, kUntouched, kUntouched, kUntouched,
                                        kUntouched, kUntouched, kUntouched, kUntouched};
  InvoiceTypeParameters parameters = untouched;
  TakeTypeParameters(record, parameters);

  const auto sizes = SizesOf(parameters);
  // Without room for one whole 4-byte entry after the head, no size may change.
  if (size < kFirstEntryEnd || ListLength(record) < 4) Require(sizes == SizesOf(untouched));
  // The cap at size keeps first() within its precondition for short records.
  const auto area = record.first(std::min(size, kRecordArea));
  for (std::uint8_t value : sizes) {
    Require(value == kUntouched || std::find(area.begin(), area.end(), value) != area.end());
  }
  // A second run from the same start must agree; a result depending on anything but the record
  // could differ.
  InvoiceTypeParameters again = untouched;
  TakeTypeParameters(record, again);
  Require(SizesOf(again) == sizes);

  // The minimum is seven entries: 6 + 7 * 4 = 34.
  if (IsWellFormedTypeRecord(record)) Require(size >= 34 && size == 6 + ListLength(record));
  return 0;
}
