/*
 * Answers a status query with a two-byte big-endian word of flags. ReadStatus gathers them from
 * the session state and from database lookups for the session's disk, and changes neither.
 */
#include "token/commands/carried_commands.h"
#include "token/commands/device_commands.h"
#include "token/commands/invoice_record.h"
#include "token/commands/section_store.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

enum StatusBit : std::uint16_t {
  kPinCheckedBit = 1 << 0,
  kPinBlockedBit = 1 << 1,
  kTypeSelectedBit = 1 << 2,
  kExternallyAuthenticatedBit = 1 << 3,
  kResultPendingBit = 1 << 4,
  kNoNumbersLeftBit = 1 << 5,
  kAwaitingUploadBit = 1 << 6,
};

bool HasInvoicesAwaitingUpload(Database& database, const std::string& disk) {
  // Either flag takes an invoice out, so only one that is neither voided nor uploaded counts. One
  // row is enough for the answer.
  return database.Prepare("SELECT 1 FROM invoices WHERE disk = ? AND (flags & ?) = 0 LIMIT 1")
      .Bind(disk, kVoided | kUploaded)
      .Step();
}

}  // namespace

Answer ReadStatus(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  const SessionState& session = context.session;
  Database& database = context.database;
  std::uint16_t word = 0;
  // Bits are only ever added to a word that starts at 0: a checked PIN and a selected type alone
  // give 1 + 4 = 5, sent as 00 05.
  auto set = [&word](StatusBit bit, bool on) {
    if (on) word |= bit;
  };
  set(kPinCheckedBit, session.pin_checked);
  set(kPinBlockedBit, PinRetriesLeft(database, session.disk) == 0);
  // Kept because two bits need it. Without a selected type the no-numbers-left bit stays clear,
  // and the optional is not dereferenced.
  const std::optional<std::uint8_t> selected_type = SelectedTypeOf(database, session.disk);
  set(kTypeSelectedBit, selected_type.has_value());
  set(kExternallyAuthenticatedBit, session.externally_authenticated);
  set(kResultPendingBit, session.pending_result.has_value());
  set(kNoNumbersLeftBit, selected_type && NumbersLeft(database, session.disk, *selected_type) == 0);
  set(kAwaitingUploadBit, HasInvoicesAwaitingUpload(database, session.disk));
  Bytes reply;
  AppendBigEndian(reply, word, 2);
  return Answer::Reply(std::move(reply));
}

}  // namespace ovix::sim::token
