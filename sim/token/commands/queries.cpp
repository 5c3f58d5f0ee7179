// Queries (23). Modes that carry a request leave their answer pending for code 14; the
// others answer at once as a long read.
#include <algorithm>
#include <array>

#include "common/packed_decimal.h"
#include "token/commands/installed_types.h"
#include "token/commands/invoice_record.h"
#include "token/commands/invoice_store.h"
#include "token/commands/management_store.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/commands/upload_and_stock_store.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

using ModeAnswer = Checked<Bytes> (*)(TokenContext& context, const InvoiceType& type, ByteView request);

// One row of kModes. The shape is the direction the command must have; where needs_type is false,
// the handler must not use its type argument, which may be a default one.
struct QueryMode {
  std::uint8_t mode;
  Direction shape;
  bool needs_type;
  ModeAnswer answer;
};

// The records follow each other with no count or separator.
Bytes Records(const std::vector<StoredInvoice>& invoices) {
  Bytes records;
  for (const StoredInvoice& invoice : invoices) Append(records, invoice.record);
  return records;
}

// There are no separators here either; a reader has to cut the result by the length of the type's
// issued keys.
Bytes Joined(const std::vector<Bytes>& keys) {
  Bytes joined;
  for (const Bytes& key : keys) Append(joined, key);
  return joined;
}

// The request is a key followed by the issue date. A right key with the wrong date gets the same
// kNotFound as an unknown key.
Checked<Bytes> OneInvoice(TokenContext& context, const InvoiceType& type, ByteView request) {
  std::size_t key_length = type.parameters.KeyLength();
  if (request.size() != key_length + kIssueDateLength) return kWrongLength;
  ByteView issue_date = request.subspan(key_length);
  if (!IsRequestDate(issue_date)) return kMalformedRecord;
  std::optional<StoredInvoice> invoice = FindInvoice(context.database, context.session.disk, type.number,
                                                     IssuedKeyOf(request.first(key_length), type.parameters));
  if (!invoice || !IssuedOn(invoice->record, issue_date)) return kNotFound;
  return std::move(invoice->record);
}

Checked<Bytes> InvoicesBetweenDates(TokenContext& context, const InvoiceType& type, ByteView request) {
  if (request.size() != 2 * kIssueDateLength) return kWrongLength;
  ByteView from = request.first(kIssueDateLength);
  ByteView to = request.subspan(kIssueDateLength);
  if (!IsValidDate(from) || !IsValidDate(to)) return kMalformedRecord;
  // Packed dates become the 8 digits the store expects: 20 30 01 31 turns into "20300131". A from
  // date later than the to date is not refused here.
  return Records(InvoicesIssuedBetween(context.database, context.session.disk, type.number, ToHex(from), ToHex(to)));
}

Checked<Bytes> InvoiceState(TokenContext& context, const InvoiceType& type, ByteView request) {
  if (request.size() != type.parameters.KeyLength()) return kWrongLength;
  std::optional<StoredInvoice> invoice =
      FindInvoice(context.database, context.session.disk, type.number, IssuedKeyOf(request, type.parameters));
  if (!invoice) return kNotFound;
  // Flags, kind, then the issue time, all taken from the stored record.
  Bytes state{FlagsOf(invoice->record), KindOf(invoice->record)};
  Append(state, IssueTimeOf(invoice->record));
  return state;
}

// The day's records, then the range they cover: first key, last key, count and voided count.
Checked<Bytes> DayReport(TokenContext& context, const InvoiceType& type, ByteView request) {
  if (request.size() != kIssueDateLength) return kWrongLength;
  if (!IsValidDate(request)) return kMalformedRecord;
  std::string day = ToHex(request);
  std::vector<StoredInvoice> invoices =
      InvoicesIssuedBetween(context.database, context.session.disk, type.number, day, day);
  Bytes report = Records(invoices);
  // A day without invoices still gets the full tail: two all-zero keys and two zero counts, so the
  // tail's layout does not depend on the day.
  Bytes no_key(type.parameters.IssuedKeyLength(), 0);
  // The store returns invoices in issue order, so front and back are the day's first and last.
  Append(report, invoices.empty() ? no_key : invoices.front().key);
  Append(report, invoices.empty() ? no_key : invoices.back().key);
  std::size_t voided = std::count_if(invoices.begin(), invoices.end(),
                                     [](const StoredInvoice& invoice) { return FlagsOf(invoice.record) & kVoided; });
  // Three invoices, one of them voided, end the report with 00 00 00 03 00 00 00 01.
  AppendBigEndian(report, invoices.size(), 4);
  AppendBigEndian(report, voided, 4);
  return report;
}

Checked<Bytes> TypeSections(TokenContext& context, const InvoiceType& type, ByteView) {
  return EncodeSections(LoadSections(context.database, context.session.disk, type.number));
}

Checked<Bytes> LastUpload(TokenContext& context, const InvoiceType&, ByteView) {
  return UploadInformation(context.database, context.session.disk);
}

Checked<Bytes> Stock(TokenContext& context, const InvoiceType&, ByteView) {
  return StockEntries(context.database, context.session.disk);
}

Checked<Bytes> Counts(TokenContext& context, const InvoiceType& type, ByteView) {
  InvoiceCounts counts = CountInvoices(context.database, context.session.disk, type.number);
  Bytes answer;
  // Twelve bytes in a fixed order, four per count, high byte first.
  for (std::uint32_t count : {counts.issued, counts.voided, counts.awaiting_upload}) AppendBigEndian(answer, count, 4);
  return answer;
}

Checked<Bytes> KeysAwaitingUpload(TokenContext& context, const InvoiceType& type, ByteView) {
  // Awaiting upload means that the uploaded flag is still clear, hence false.
  return Joined(KeysWithFlag(context.database, context.session.disk, type.number, kUploaded, false));
}

Checked<Bytes> VoidedKeys(TokenContext& context, const InvoiceType& type, ByteView) {
  return Joined(KeysWithFlag(context.database, context.session.disk, type.number, kVoided, true));
}

Checked<Bytes> Times(TokenContext& context, const InvoiceType&, ByteView) {
  // The token's clock comes first, then the last declaration. DeclarationTime throws when the
  // token has none, so this query does not answer with half its content.
  Bytes times = ClockRecord(TokenClock(context.database, context.session.disk));
  Append(times, DeclarationTime(context.database, context.session.disk));
  return times;
}

Checked<Bytes> ManagementItems(TokenContext& context, const InvoiceType&, ByteView) {
  return ManagementIndex(context.database, context.session.disk);
}

constexpr auto kRequest = Direction::kToToken;
constexpr auto kRead = Direction::kFromToken;

// A new query needs a handler and a row here. FindMode returns the first match, so a repeated mode
// number would hide the later row.
constexpr std::array kModes = {
    QueryMode{0, kRequest, true, OneInvoice},
    QueryMode{1, kRequest, true, InvoicesBetweenDates},
    QueryMode{16, kRequest, true, InvoiceState},
    QueryMode{33, kRequest, true, DayReport},
    QueryMode{32, kRead, true, TypeSections},
    QueryMode{48, kRead, false, LastUpload},
    QueryMode{49, kRead, false, Stock},
    QueryMode{50, kRead, true, Counts},
    QueryMode{51, kRead, true, KeysAwaitingUpload},
    QueryMode{52, kRead, true, VoidedKeys},
    QueryMode{64, kRead, false, Times},
    QueryMode{65, kRead, false, ManagementItems},
};

const QueryMode* FindMode(std::uint8_t mode) {
  for (const QueryMode& known : kModes) {
    // kModes lives as long as the program, so the returned pointer stays valid.
    if (known.mode == mode) return &known;
  }
  return nullptr;
}

}  // namespace

// Finds the mode's row, checks direction and parameters against it, runs the handler and delivers
// by shape. Mode 16 is a request: InvoiceState's bytes are left in the session and the command
// replies with no data. Mode 50 is a read: its twelve bytes go out at once.
Answer QueryInvoices(TokenContext& context, const Command& command) {
  const QueryMode* mode = FindMode(command.p1);
  if (!mode) return Answer::Refuse(kWrongParameter);
  if (command.direction != mode->shape) return Answer::Refuse(kWrongDirection);
  // The qualifier, taken and ignored, travels in byte 3 of a request and in P2 of a read;
  // the other place stays zero.
  if (mode->shape == kRequest && command.p2 != 0) return Answer::Refuse(kWrongParameter);
  if (mode->shape == kRead && command.block[3] != 0) return Answer::Refuse(kMalformedBlock);
  // Looked up for every mode, but a failure counts only for modes that need a type; the others
  // then get a default InvoiceType, which their handlers ignore.
  Checked<InvoiceType> type = SelectedType(context);
  if (mode->needs_type && !type) return type.Refusal();
  Checked<Bytes> answer = mode->answer(context, type ? *type : InvoiceType{}, command.data);
  // A handler's refusal returns before LeaveResult, so it does not replace a result that is
  // already pending.
  if (!answer) return answer.Refusal();
  if (mode->shape == kRead) return Answer::LongReply(std::move(*answer));
  context.session.LeaveResult(std::move(*answer));
  return {};
}

}  // namespace ovix::sim::token
