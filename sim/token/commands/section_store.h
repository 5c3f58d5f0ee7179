// The sections of invoice numbers a token holds, and the number each next invoice takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/invoice_type.h"
#include "state/database.h"

namespace ovix::sim::token {

struct Section {
  std::int64_t id = 0;
  std::uint8_t type = 0;
  Bytes code;          // K1 bytes
  Bytes first_number;  // K2 bytes, packed decimal
  std::uint32_t count = 0;
  std::uint32_t used = 0;
};

// In the order they were written; every type's when `type` is empty.
std::vector<Section> LoadSections(Database& database, const std::string& disk, std::optional<std::uint8_t> type);
// As the token reports them: type, code, first number, count (4), used (4).
Bytes EncodeSections(const std::vector<Section>& sections);

// The value of a section number. Numbers are kept to 18 digits however wide their field,
// so a wider field leads with zero bytes.
std::optional<std::uint64_t> SectionNumberValue(ByteView field);
// One more than the largest number a field of `width` bytes holds, within those 18 digits.
std::uint64_t NumberLimit(std::size_t width);

// The type's numbers left, at most what four bytes hold.
std::uint32_t NumbersLeft(Database& database, const std::string& disk, std::uint8_t type);

struct NextNumber {
  std::int64_t section = 0;
  Bytes code;
  Bytes number;  // K2 bytes, packed decimal
};
// The next unused number of the first section of the type that has any left.
std::optional<NextNumber> FindNextNumber(Database& database, const std::string& disk, std::uint8_t type);
void UseNumber(Database& database, std::int64_t section);

}  // namespace ovix::sim::token
