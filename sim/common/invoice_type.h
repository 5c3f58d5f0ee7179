// Invoice type records: the tagged entries that give a type's sizes, and the rules a
// record must meet before the token installs it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace ovix::sim {

struct TypeParameters {
  std::uint8_t key_length_1 = 0;
  std::uint8_t issued_length_1 = 0;
  std::uint8_t key_length_2 = 0;
  std::uint8_t issued_length_2 = 0;
  std::uint8_t numeric_code_units = 0;
  std::uint8_t numeric_code_length = 0;
  std::uint8_t cipher_block_length = 0;
  std::uint8_t cipher_source_length = 0;

  std::size_t KeyLength() const { return std::size_t{key_length_1} + key_length_2; }
  std::size_t IssuedKeyLength() const { return std::size_t{issued_length_1} + issued_length_2; }
  std::size_t IssueResultLength() const {
    return std::size_t{numeric_code_length} + cipher_source_length + IssuedKeyLength() + 7;
  }
  // Decimal digits of the numeric code text after its lead byte.
  std::size_t NumericCodeDigits() const { return numeric_code_units == 0 ? 0 : 2u * numeric_code_units - 2; }

  bool operator==(const TypeParameters&) const = default;
};

struct TypeEntry {
  std::uint8_t tag;
  std::uint8_t first;
  std::uint8_t second;
  std::uint8_t fourth;
};

inline constexpr std::size_t kTypeRecordHeader = 6;
inline constexpr std::size_t kMinimumTypeEntries = 7;
inline constexpr std::size_t kMaximumTypeEntries = 30;

// The record as the token returns it: type, entry list length, three zero bytes, entries.
Bytes BuildTypeRecord(std::uint8_t type, const std::vector<TypeEntry>& entries);
// The entries of the four size tags plus three of the token's own (paper stock per roll,
// invoices per day, the highest amount's digits).
std::vector<TypeEntry> StandardEntries(const TypeParameters& parameters);

// A record the token can install for `type`: the layout, the entry count, each size tag
// once, and sizes that the make-out result, the stored record and the codes can carry.
std::optional<TypeParameters> ValidateTypeRecord(std::uint8_t type, ByteView record);

// The sizes of a record the token installed earlier.
TypeParameters ParametersOf(ByteView record);

}  // namespace ovix::sim
