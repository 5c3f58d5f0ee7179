/*
 * Reads and updates the rows of the sections table, and converts their packed decimal numbers to
 * integers and back. Whole rows come in through ReadSections, which relies on the column order of
 * kColumns and throws on a row whose numbers do not hold, so code that gets a loaded section may
 * dereference SectionNumberValue of its first number. FindNextNumber only looks a number up.
 * UseNumber has to follow with the returned section id, or the next lookup gives the same number
 * again.
 */
#include "token/commands/section_store.h"

#include <algorithm>
#include <limits>

#include "common/packed_decimal.h"

namespace ovix::sim::token {
namespace {

// Two digits a byte make 18 digits here; a tenth byte would allow 20 digits, past the 64-bit
// maximum of about 1.8e19.
constexpr std::size_t kWidestNumber = 9;  // bytes of packed decimal that fit 64 bits

constexpr std::string_view kColumns = "SELECT rowid, type, code, first_number, count, used FROM sections ";

std::string Select(std::string_view condition) { return std::string(kColumns) + std::string(condition); }

// What a section write checked before it stored the row must still hold when it is read.
bool HoldsItsNumbers(ByteView first_number, std::int64_t count, std::int64_t used) {
  return SectionNumberValue(first_number) && count >= 1 && count <= std::numeric_limits<std::uint32_t>::max() &&
         used >= 0 && used <= count;
}

std::vector<Section> ReadSections(Statement& statement) {
  std::vector<Section> sections;
  while (statement.Step()) {
    std::int64_t count = statement.Integer(4);
    std::int64_t used = statement.Integer(5);
    Section section{statement.Integer(0), static_cast<std::uint8_t>(statement.Integer(1)), statement.Blob(2),
                    statement.Blob(3), static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(used)};
    // The check takes the 64-bit values rather than the narrowed fields: a stored count of
    // 4294967297 would be 1 in the struct and pass.
    if (!HoldsItsNumbers(section.first_number, count, used)) {
      throw StateError("corrupt state: section " + std::to_string(section.id) + " does not hold its numbers");
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace

std::vector<Section> LoadSections(Database& database, const std::string& disk, std::optional<std::uint8_t> type) {
  if (!type) {
    Statement statement = database.Prepare(Select("WHERE disk = ? ORDER BY rowid"));
    statement.Bind(disk);
    return ReadSections(statement);
  }
  Statement statement = database.Prepare(Select("WHERE disk = ? AND type = ? ORDER BY rowid"));
  statement.Bind(disk, *type);
  return ReadSections(statement);
}

Bytes EncodeSections(const std::vector<Section>& sections) {
  Bytes encoded;
  for (const Section& section : sections) {
    encoded.push_back(section.type);
    Append(encoded, section.code);
    Append(encoded, section.first_number);
    AppendBigEndian(encoded, section.count, 4);
    AppendBigEndian(encoded, section.used, 4);
  }
  return encoded;
}

std::optional<std::uint64_t> SectionNumberValue(ByteView field) {
  // In a field of 10 bytes the lead is 1, so the first byte must be zero and the other nine give
  // the value. A field of nine bytes or fewer has no lead to check.
  std::size_t lead = field.size() > kWidestNumber ? field.size() - kWidestNumber : 0;
  if (!std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(lead),
                   [](std::uint8_t byte) { return byte == 0; })) {
    return std::nullopt;
  }
  return PackedDecimalValue(field.subspan(lead));
}

std::uint64_t NumberLimit(std::size_t width) {
  std::uint64_t limit = 1;
  // A width of 2 gives four digits and so 10000; from a width of 9 on the limit stays at 10^18.
  for (std::size_t digit = 0; digit < 2 * std::min(width, kWidestNumber); ++digit) limit *= 10;
  return limit;
}

std::uint32_t NumbersLeft(Database& database, const std::string& disk, std::uint8_t type) {
  Statement statement =
      database.Prepare("SELECT coalesce(sum(count - used), 0) FROM sections WHERE disk = ? AND type = ?");
  statement.Bind(disk, type);
  std::int64_t left = statement.Step() ? statement.Integer(0) : 0;
  // Several sections of one type can together have more numbers left than 32 bits hold, so the sum
  // is capped instead of wrapping to a small value.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<NextNumber> FindNextNumber(Database& database, const std::string& disk, std::uint8_t type) {
  Statement statement =
      database.Prepare(Select("WHERE disk = ? AND type = ? AND used < count ORDER BY rowid LIMIT 1"));
  statement.Bind(disk, type);
  std::vector<Section> found = ReadSections(statement);
  if (found.empty()) return std::nullopt;
  const Section& section = found.front();
  // The used count is also the offset of the next number: a section from 100 with 3 used gives
  // 103. The result is packed to the same width as the first number.
  std::uint64_t number = *SectionNumberValue(section.first_number) + section.used;
  return NextNumber{section.id, section.code, PackedDecimal(number, section.first_number.size())};
}

// Call this only for a section that still has numbers left. The update has no bound of its own,
// and a used count above count makes ReadSections throw on that row.
void UseNumber(Database& database, std::int64_t section) {
  database.Run("UPDATE sections SET used = used + 1 WHERE rowid = ?", section);
}

}  // namespace ovix::sim::token
