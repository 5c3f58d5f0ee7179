// Management data (16, 17), the declaration (26) and its time (24).
#include <vector>

#include "common/packed_decimal.h"
#include "token/commands/field_reader.h"
#include "token/commands/installed_types.h"
#include "token/commands/management_cryptogram.h"
#include "token/commands/management_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kTypeRecordSelector = 0xC0;

// The content is a view into the opened plain bytes, which must outlive the record.
struct ManagementRecord {
  std::uint8_t selector = 0;
  ByteView content;
};

// One selector byte, a two-byte length and that many bytes of content: 05 00 03 AA BB CC is
// selector 5 with three bytes. The reader's state is asked once, after all the reads, so a record
// cut short is refused there.
std::optional<ManagementRecord> ReadManagementRecord(FieldReader& reader) {
  ManagementRecord record;
  record.selector = reader.Byte();
  record.content = reader.Take(reader.Number(2));
  if (!reader.ok() || record.selector > kHighestManagementSelector) return std::nullopt;
  return record;
}

// Records one after the other, each padded to a 16-byte boundary, at least one.
std::optional<std::vector<ManagementRecord>> ReadDeclaration(ByteView plain) {
  FieldReader reader(plain);
  std::vector<ManagementRecord> records;
  while (!reader.Rest().empty()) {
    std::optional<ManagementRecord> record = ReadManagementRecord(reader);
    if (!record) return std::nullopt;
    // After a record ending at byte 6 the padding is 10 bytes; at byte 32 the inner term is 16 and
    // the outer remainder makes it 0, so no whole block is skipped.
    ByteView padding = reader.Take((kBlockSize - reader.position() % kBlockSize) % kBlockSize);
    if (!IsPadding(padding)) return std::nullopt;
    records.push_back(*record);
  }
  return records;
}

}  // namespace

// Takes one record with nothing but padding behind it. A record of zero length passes and deletes
// the item.
Answer WriteManagementData(TokenContext& context, const Command& command) {
  Checked<Bytes> plain = OpenManagementCryptogram(context, command.data);
  if (!plain) return plain.Refusal();
  FieldReader reader(*plain);
  std::optional<ManagementRecord> record = ReadManagementRecord(reader);
  if (!record || !reader.EndsPadded()) return Answer::Refuse(kMalformedRecord);
  StoreManagementContent(context.database, context.session.disk, record->selector, record->content);
  return {};
}

Answer ReadManagementData(TokenContext& context, const Command& command) {
  // An item that is not stored gives an empty reply, not a refusal.
  if (command.p1 <= kHighestManagementSelector) {
    return Answer::Reply(ManagementContent(context.database, context.session.disk, command.p1));
  }
  if (command.p1 != kTypeRecordSelector) return Answer::Refuse(kWrongParameter);
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  return Answer::Reply(*LoadTypeRecord(context.database, context.session.disk, type->number));
}

Answer ReadDeclarationTime(TokenContext& context, const Command&) {
  return Answer::Reply(DeclarationTime(context.database, context.session.disk));
}

Answer Declare(TokenContext& context, const Command& command) {
  Checked<Bytes> plain = OpenManagementCryptogram(context, command.data);
  if (!plain) return plain.Refusal();
  // The whole declaration is parsed before anything is stored, so a malformed record at the end
  // changes nothing. When a selector occurs twice, the later record wins.
  std::optional<std::vector<ManagementRecord>> records = ReadDeclaration(*plain);
  if (!records) return Answer::Refuse(kMalformedRecord);
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  for (const ManagementRecord& record : *records) {
    StoreManagementContent(database, disk, record.selector, record.content);
  }
  // The time comes from the token's clock, not from the request.
  SetDeclarationTime(database, disk, ClockRecord(TokenClock(database, disk)));
  return {};
}

}  // namespace ovix::sim::token
