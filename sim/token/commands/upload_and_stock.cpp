// Upload information and results (34), stock (35), and the deletion of what was uploaded
// and used up (the secure command of package type 12).
#include "common/packed_decimal.h"
#include "token/commands/field_reader.h"
#include "token/commands/installed_types.h"
#include "token/commands/invoice_record.h"
#include "token/commands/invoice_store.h"
#include "token/commands/management_cryptogram.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/commands/upload_and_stock_store.h"

namespace ovix::sim::token {
namespace {

enum UploadKind : std::uint8_t { kUploadInformation = 0x00, kUploadResult = 0x01, kConfirmedUploadResult = 0x40 };

constexpr std::uint8_t kAccepted = 0;

// The keys are views, so the buffer they were read from has to outlive this result.
struct UploadResult {
  ByteView from_key;
  ByteView to_key;
  bool accepted = false;
};

// From key, to key, upload time, result; nothing when a field is missing or the time is no time.
std::optional<UploadResult> ReadUploadResult(FieldReader& reader, const TypeParameters& parameters) {
  UploadResult result;
  result.from_key = reader.Take(parameters.KeyLength());
  result.to_key = reader.Take(parameters.KeyLength());
  ByteView upload_time = reader.Take(kIssueTimeLength);
  result.accepted = reader.Byte() == kAccepted;
  // The reads above run without checks of their own; ok() covers them together, and it is tested
  // before the time is parsed. The time is only validated and does not become part of the result.
  if (!reader.ok() || !ParseClockRecord(upload_time)) return std::nullopt;
  return result;
}

// An accepted result marks the type's invoices from the one key to the other as uploaded.
Answer ApplyUploadResult(TokenContext& context, const InvoiceType& type, const UploadResult& result) {
  // A result that was not accepted is still answered with success, without looking up its keys or
  // changing an invoice.
  if (!result.accepted) return {};
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  std::optional<StoredInvoice> from =
      FindInvoice(database, disk, type.number, IssuedKeyOf(result.from_key, type.parameters));
  std::optional<StoredInvoice> to =
      FindInvoice(database, disk, type.number, IssuedKeyOf(result.to_key, type.parameters));
  if (!from || !to) return Answer::Refuse(kNotFound);
  // The keys must come in the order of the invoices' sequence. Equal ones pass, which is how a
  // single invoice is reported.
  if (from->sequence > to->sequence) return Answer::Refuse(kMalformedRecord);
  for (StoredInvoice& invoice : InvoicesInSequence(database, disk, type.number, from->sequence, to->sequence)) {
    // This changes only the loaded record; the save below is what puts the flag in the database.
    MarkFlag(invoice.record, kUploaded);
    SaveInvoice(database, disk, invoice);
  }
  return {};
}

Answer TakeUploadResult(TokenContext& context, ByteView data) {
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  // The plain form carries no padding, so its length must match exactly: two keys, the time and
  // one result byte. That is why no check for leftover bytes follows the read.
  if (data.size() != 2 * type->parameters.KeyLength() + kIssueTimeLength + 1) return Answer::Refuse(kWrongLength);
  FieldReader reader(data);
  std::optional<UploadResult> result = ReadUploadResult(reader, type->parameters);
  if (!result) return Answer::Refuse(kMalformedRecord);
  return ApplyUploadResult(context, *type, *result);
}

// Takes the same fields as the plain form, but from inside a management cryptogram. The decrypted
// length includes padding, so the end is checked with EndsPadded instead of by an exact size.
Answer TakeConfirmedUploadResult(TokenContext& context, ByteView data) {
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  Checked<Bytes> plain = OpenManagementCryptogram(context, data);
  if (!plain) return plain.Refusal();
  FieldReader reader(*plain);
  std::optional<UploadResult> result = ReadUploadResult(reader, type->parameters);
  if (!result || !reader.EndsPadded()) return Answer::Refuse(kMalformedRecord);
  return ApplyUploadResult(context, *type, *result);
}

}  // namespace

Answer UpdateUpload(TokenContext& context, const Command& command) {
  switch (command.p1) {
    case kUploadInformation:
      // The data is stored as it comes, with no check of its length or content and no need for a
      // selected type.
      SetUploadInformation(context.database, context.session.disk, command.data);
      return {};
    case kUploadResult:
      return TakeUploadResult(context, command.data);
    case kConfirmedUploadResult:
      return TakeConfirmedUploadResult(context, command.data);
    default:
      return Answer::Refuse(kWrongParameter);
  }
}

// Replaces the whole stock list rather than merging into it: a type that is missing from the new
// entries reads as stock 0 afterwards. On any refusal the old list stays.
Answer UpdateStock(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  Checked<Bytes> plain = OpenManagementCryptogram(context, command.data);
  if (!plain) return plain.Refusal();
  std::optional<Bytes> entries = StockEntriesOf(*plain);
  if (!entries) return Answer::Refuse(kMalformedRecord);
  SetStockEntries(context.database, context.session.disk, *entries);
  return {};
}

// Unlike the other handlers here it takes no data, and it works on all types of the disk,
// whichever is selected.
Answer DeleteUploadedData(TokenContext& context, const Command& command) {
  if (!command.data.empty()) return Answer::Refuse(kWrongLength);
  DeleteUploadedInvoices(context.database, context.session.disk);
  // The opposite of the condition FindNextNumber searches with, so no section that can still give
  // a number is lost: 50 used of 50 goes, 49 of 50 stays.
  context.database.Run("DELETE FROM sections WHERE disk = ? AND used >= count", context.session.disk);
  return {};
}

}  // namespace ovix::sim::token
