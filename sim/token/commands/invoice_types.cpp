// Invoice types: installing and removing (18), listing (19) and selecting (20).
#include "token/commands/installed_types.h"
#include "token/commands/management_cryptogram.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

// The limit applies only when a new type number is added; replacing a type that is already
// installed does not count, so a token with 15 types can still have one of them updated.
constexpr std::size_t kMostTypes = 15;
constexpr std::uint8_t kInstall = 0;
constexpr std::uint8_t kRemove = 1;

// Sections and invoices are laid out by the type's sizes, so they pin them.
bool HasSectionsOrInvoices(Database& database, const std::string& disk, std::uint8_t type) {
  Statement statement = database.Prepare(
      "SELECT EXISTS (SELECT 1 FROM sections WHERE disk = ?1 AND type = ?2) "
      "OR EXISTS (SELECT 1 FROM invoices WHERE disk = ?1 AND type = ?2)");
  statement.Bind(disk, type);
  return statement.Step() && statement.Integer(0) != 0;
}

// Opens the cryptogram, cuts the record out of its padding, validates it and stores it. Every
// refusal comes before the one write, so a refused install leaves the installed record as it was.
Answer InstallType(TokenContext& context, std::uint8_t type, ByteView data) {
  Checked<Bytes> plain = OpenManagementCryptogram(context, data);
  if (!plain) return plain.Refusal();
  // The record's own length, its header and the entry list it announces; an opened
  // cryptogram has at least a block, so the header is there.
  ByteView opened = *plain;
  // Bytes 1 and 2 hold the length of the entry list, high byte first: 01 04 means 260 bytes after
  // the header.
  std::size_t length = kTypeRecordHeader + ReadBigEndian(opened, 1, 2);
  // The length test has to come first, because subspan and first must not reach past the opened
  // bytes. Only padding may follow the record.
  if (length > opened.size() || !IsPadding(opened.subspan(length))) return Answer::Refuse(kMalformedRecord);
  ByteView record = opened.first(length);
  std::optional<TypeParameters> parameters = ValidateTypeRecord(type, record);
  if (!parameters) return Answer::Refuse(kMalformedRecord);

  Database& database = context.database;
  const std::string& disk = context.session.disk;
  std::optional<TypeParameters> installed = LoadTypeParameters(database, disk, type);
  if (!installed && InstalledTypes(database, disk).size() >= kMostTypes) return Answer::Refuse(kNoRoom);
  // Installing the same parameters again passes even when sections or invoices exist; only a
  // change of parameters is refused then.
  if (installed && *installed != *parameters && HasSectionsOrInvoices(database, disk, type)) {
    return Answer::Refuse(kNotAllowed);
  }
  database.Run(
      "INSERT INTO invoice_types (disk, type, record) VALUES (?, ?, ?) "
      "ON CONFLICT (disk, type) DO UPDATE SET record = excluded.record",
      disk, type, record);
  return {};
}

Answer RemoveType(TokenContext& context, std::uint8_t type, ByteView data) {
  if (!data.empty()) return Answer::Refuse(kWrongLength);
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  if (!LoadTypeRecord(database, disk, type)) return Answer::Refuse(kNotFound);
  database.Run("DELETE FROM sections WHERE disk = ? AND type = ?", disk, type);
  database.Run("DELETE FROM invoice_types WHERE disk = ? AND type = ?", disk, type);
  // ReadManagementData takes the record of a selected type for granted, so the selection must not
  // outlive the record. Another type's selection stays.
  if (SelectedTypeOf(database, disk) == type) SelectType(database, disk, std::nullopt);
  return {};
}

}  // namespace

// The type number comes in P1 and the action in byte 3 of the block; installing takes a cryptogram
// as data, removing takes none.
Answer UpdateInvoiceType(TokenContext& context, const Command& command) {
  switch (command.block[3]) {
    case kInstall:
      return InstallType(context, command.p1, command.data);
    case kRemove:
      return RemoveType(context, command.p1, command.data);
    default:
      return Answer::Refuse(kWrongParameter);
  }
}

Answer ListInvoiceTypes(TokenContext& context, const Command&) {
  std::vector<std::uint8_t> types = InstalledTypes(context.database, context.session.disk);
  // One count byte, then five bytes per type: its number and the numbers left, high byte first.
  // Three types give 1 + 3 * 5 = 16 bytes. InstallType's limit of 15 keeps the count within its
  // byte.
  Bytes list{static_cast<std::uint8_t>(types.size())};
  for (std::uint8_t type : types) {
    list.push_back(type);
    AppendBigEndian(list, NumbersLeft(context.database, context.session.disk, type), 4);
  }
  return Answer::Reply(std::move(list));
}

Answer SelectInvoiceType(TokenContext& context, const Command& command) {
  if (!command.data.empty()) return Answer::Refuse(kWrongLength);
  if (!LoadTypeRecord(context.database, context.session.disk, command.p1)) return Answer::Refuse(kNotFound);
  // The selection is stored in the database under the disk, not in the session, so closing the
  // application does not clear it.
  SelectType(context.database, context.session.disk, command.p1);
  return {};
}

}  // namespace ovix::sim::token
