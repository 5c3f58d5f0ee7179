// Sections of invoice numbers: writing (27), listing (28) and deleting unused ones (29).
#include <algorithm>

#include "token/commands/field_reader.h"
#include "token/commands/installed_types.h"
#include "token/commands/management_cryptogram.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

// Counted per disk over all types together, not per type.
constexpr std::size_t kMostSections = 256;
constexpr std::uint8_t kEveryUnusedSection = 0xFF;

enum SectionList : std::uint8_t { kTypeSections = 0, kEveryTypeSections = 1, kTypeSectionsWithNumbersLeft = 2 };

// A section of the same code that shares a number with the `count` numbers from `first`.
bool Overlaps(const std::vector<Section>& sections, ByteView code, std::uint64_t first, std::uint64_t count) {
  return std::any_of(sections.begin(), sections.end(), [&](const Section& section) {
    if (!std::ranges::equal(section.code, code)) return false;
    // The dereference relies on the sections coming from LoadSections, which has already thrown on
    // a number without a value.
    std::uint64_t other = *SectionNumberValue(section.first_number);
    // Both ranges exclude their end. A section from 100 with count 50 covers 100 to 149, so a new
    // one from 149 overlaps it and one from 150 does not.
    return first < other + section.count && other < first + count;
  });
}

std::size_t SectionCount(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT count(*) FROM sections WHERE disk = ?");
  statement.Bind(disk);
  return statement.Step() ? static_cast<std::size_t>(statement.Integer(0)) : 0;
}

// The key is the code followed by the first number, with lengths taken from the selected type, so
// a section of another type is not found by it.
Answer DeleteNamedSection(TokenContext& context, ByteView key) {
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  const TypeParameters& parameters = type->parameters;
  if (key.size() != parameters.KeyLength()) return Answer::Refuse(kMalformedRecord);
  ByteView code = key.first(parameters.key_length_1);
  ByteView first_number = key.subspan(parameters.key_length_1);
  for (const Section& section : LoadSections(context.database, context.session.disk, type->number)) {
    if (!std::ranges::equal(section.code, code) || !std::ranges::equal(section.first_number, first_number)) continue;
    // Once a single number has been used the section can no longer be deleted by name.
    if (section.used != 0) return Answer::Refuse(kNotAllowed);
    context.database.Run("DELETE FROM sections WHERE rowid = ?", section.id);
    return {};
  }
  return Answer::Refuse(kNotFound);
}

}  // namespace

// Opens the cryptogram, reads the section's fields and stores the row only after the format,
// overlap and room checks pass. The type comes from the decrypted data, so no type needs to be
// selected.
Answer WriteSection(TokenContext& context, const Command& command) {
  std::optional<Bytes> factor;
  switch (command.p1) {
    case 0:
      // An empty factor, not a missing one, so the dereference below holds for both accepted
      // parameters.
      factor = Bytes();
      break;
    case 1:
      factor = context.session.TakeChallenge();
      if (!factor) return Answer::Refuse(kNoChallenge);
      break;
    default:
      return Answer::Refuse(kWrongParameter);
  }
  Checked<Bytes> plain = OpenManagementCryptogram(context, command.data, *factor);
  if (!plain) return plain.Refusal();
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  FieldReader reader(*plain);
  std::uint8_t type = reader.Byte();
  // The type's parameters have to be loaded before reading on, because they give the lengths of
  // the code and number fields that follow.
  std::optional<TypeParameters> parameters = LoadTypeParameters(database, disk, type);
  if (!parameters) return Answer::Refuse(kNotFound);
  ByteView code = reader.Take(parameters->key_length_1);
  ByteView first_number = reader.Take(parameters->key_length_2);
  std::uint64_t count = reader.Number(4);
  std::optional<std::uint64_t> first = SectionNumberValue(first_number);
  // The last number must still fit the field. With a two-byte field the limit is 10000, so 9990
  // with count 10 ends at 9999 and is accepted, while count 11 is refused. The sum cannot
  // overflow, as 18 digits plus a 32-bit count stay far below 64 bits.
  if (!reader.EndsPadded() || !first || count == 0 || *first + count > NumberLimit(first_number.size())) {
    return Answer::Refuse(kMalformedRecord);
  }
  // Overlap is checked before room, so a repeated section is refused with kNotAllowed even when
  // the token is full.
  if (Overlaps(LoadSections(database, disk, type), code, *first, count)) return Answer::Refuse(kNotAllowed);
  if (SectionCount(database, disk) >= kMostSections) return Answer::Refuse(kNoRoom);
  database.Run("INSERT INTO sections (disk, type, code, first_number, count) VALUES (?, ?, ?, ?, ?)", disk, type, code,
               first_number, count);
  return {};
}

Answer ListSections(TokenContext& context, const Command& command) {
  // Answered before the selected type is looked up, so this list works with no type selected.
  if (command.p1 == kEveryTypeSections) {
    return Answer::Reply(EncodeSections(LoadSections(context.database, context.session.disk, std::nullopt)));
  }
  if (command.p1 != kTypeSections && command.p1 != kTypeSectionsWithNumbersLeft) {
    return Answer::Refuse(kWrongParameter);
  }
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  std::vector<Section> sections = LoadSections(context.database, context.session.disk, type->number);
  if (command.p1 == kTypeSectionsWithNumbersLeft) {
    std::erase_if(sections, [](const Section& section) { return section.used >= section.count; });
  }
  return Answer::Reply(EncodeSections(sections));
}

Answer DeleteUnusedSection(TokenContext& context, const Command& command) {
  Checked<Bytes> plain = OpenManagementCryptogram(context, command.data);
  if (!plain) return plain.Refusal();
  FieldReader reader(*plain);
  // The first byte gives the key's length and the key follows it.
  ByteView key = reader.Take(reader.Byte());
  if (!reader.EndsPadded()) return Answer::Refuse(kMalformedRecord);
  // Only a key of exactly one byte is read as the wildcard; a longer key that begins with 0xFF
  // still names a section.
  if (key.size() == 1 && key[0] == kEveryUnusedSection) {
    // This covers all types on the disk, needs no selected type and succeeds even when no row
    // matches.
    context.database.Run("DELETE FROM sections WHERE disk = ? AND used = 0", context.session.disk);
    return {};
  }
  return DeleteNamedSection(context, key);
}

}  // namespace ovix::sim::token
