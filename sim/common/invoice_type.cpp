#include "common/invoice_type.h"

#include <algorithm>

namespace ovix::sim {
namespace {

enum Tag : std::uint8_t { kKeyPart1 = 0x00, kKeyPart2 = 0x01, kNumericCode = 0xFE, kCipher = 0xFF };

void Apply(TypeParameters& parameters, const TypeEntry& entry) {
  switch (entry.tag) {
    case kKeyPart1:
      parameters.key_length_1 = entry.first;
      parameters.issued_length_1 = entry.second;
      break;
    case kKeyPart2:
      parameters.key_length_2 = entry.first;
      parameters.issued_length_2 = entry.second;
      break;
    case kNumericCode:
      parameters.numeric_code_units = entry.first;
      parameters.numeric_code_length = entry.second;
      break;
    case kCipher:
      parameters.cipher_block_length = entry.first;
      parameters.cipher_source_length = entry.second;
      break;
    default:
      break;
  }
}

std::vector<TypeEntry> EntriesOf(ByteView record) {
  std::vector<TypeEntry> entries;
  if (record.size() < kTypeRecordHeader) return entries;
  std::size_t count = ReadBigEndian(record, 1, 2) / 4;
  for (std::size_t index = 0; index < count; ++index) {
    std::size_t offset = kTypeRecordHeader + 4 * index;
    if (offset + 4 > record.size()) break;
    entries.push_back({record[offset], record[offset + 1], record[offset + 2], record[offset + 3]});
  }
  return entries;
}

// 256^length > 10^digits - 1: the field holds every value of that many digits.
bool FieldHoldsDigits(std::size_t length, std::size_t digits) {
  long double capacity = 1;
  for (std::size_t index = 0; index < length; ++index) capacity *= 256;
  long double largest = 1;
  for (std::size_t index = 0; index < digits; ++index) largest *= 10;
  return capacity >= largest;
}

}  // namespace

Bytes BuildTypeRecord(std::uint8_t type, const std::vector<TypeEntry>& entries) {
  Bytes record{type};
  AppendBigEndian(record, entries.size() * 4, 2);
  record.insert(record.end(), 3, 0);
  for (const TypeEntry& entry : entries) {
    record.insert(record.end(), {entry.tag, entry.first, entry.second, entry.fourth});
  }
  return record;
}

std::vector<TypeEntry> StandardEntries(const TypeParameters& p) {
  return {{kKeyPart1, p.key_length_1, p.issued_length_1, 0},
          {kKeyPart2, p.key_length_2, p.issued_length_2, 0},
          {0x10, 100, 0, 0},
          {0x11, 0xFF, 0xFF, 0},
          {0x12, 12, 2, 0},
          {kNumericCode, p.numeric_code_units, p.numeric_code_length, 0},
          {kCipher, p.cipher_block_length, p.cipher_source_length, 0}};
}

TypeParameters ParametersOf(ByteView record) {
  TypeParameters parameters;
  for (const TypeEntry& entry : EntriesOf(record)) Apply(parameters, entry);
  return parameters;
}

std::optional<TypeParameters> ValidateTypeRecord(std::uint8_t type, ByteView record) {
  if (record.size() < kTypeRecordHeader || record[0] != type || record[3] != 0 || record[4] != 0 ||
      record[5] != 0) {
    return std::nullopt;
  }
  std::size_t list_length = ReadBigEndian(record, 1, 2);
  if (list_length % 4 != 0 || record.size() != kTypeRecordHeader + list_length) return std::nullopt;
  std::vector<TypeEntry> entries = EntriesOf(record);
  if (entries.size() < kMinimumTypeEntries || entries.size() > kMaximumTypeEntries) return std::nullopt;
  for (std::uint8_t tag : {kKeyPart1, kKeyPart2, kNumericCode, kCipher}) {
    if (std::count_if(entries.begin(), entries.end(), [tag](const TypeEntry& entry) { return entry.tag == tag; }) != 1) {
      return std::nullopt;
    }
  }
  TypeParameters p = ParametersOf(record);
  bool keys = p.key_length_1 <= p.issued_length_1 && p.key_length_2 <= p.issued_length_2 && p.KeyLength() >= 1 &&
              p.IssuedKeyLength() <= 40;
  bool numeric = p.numeric_code_length == 0
                     ? p.numeric_code_units == 0
                     : p.numeric_code_units >= 1 && FieldHoldsDigits(p.numeric_code_length, p.NumericCodeDigits());
  bool cipher = p.cipher_source_length == 0
                    ? p.cipher_block_length == 0
                    : p.cipher_source_length % 16 == 0 && p.cipher_source_length >= p.IssuedKeyLength() + 11 &&
                          p.cipher_block_length >= p.cipher_source_length + 7;
  bool result_fits = 2 * p.IssueResultLength() <= 1023;
  if (!keys || !numeric || !cipher || !result_fits) return std::nullopt;
  return p;
}

}  // namespace ovix::sim
