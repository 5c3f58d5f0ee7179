// Voiding an invoice or the next blank number (22), and signing an invoice (33).
#include <algorithm>

#include "common/packed_decimal.h"
#include "token/commands/field_reader.h"
#include "token/commands/installed_types.h"
#include "token/commands/invoice_record.h"
#include "token/commands/invoice_store.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kVoidRequestFreeBytes = 23;
// Counts the marker's two bytes too, so the longest text SignInvoice takes is 506 bytes: 2 + 506 =
// 508 passes, 2 + 507 is refused.
constexpr std::size_t kLongestExtension = 508;
constexpr std::size_t kExtensionMarkerLength = 2;

bool IsVoidMark(ByteView mark) { return mark.size() == 2 && mark[0] == 0x02 && mark[1] == 0x00; }

// Printable ASCII, 0x20 to 0x7E. An empty text passes.
bool IsPrintable(ByteView text) {
  return std::all_of(text.begin(), text.end(), [](std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}

// True for no bytes at all, so a signing request may end right after its text.
bool IsZero(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The key must be the number's code followed directly by the number itself. The sizes are compared
// first because first() and subspan() would otherwise reach past the end of a shorter key.
bool Names(ByteView request_key, const NextNumber& next) {
  return request_key.size() == next.code.size() + next.number.size() &&
         std::ranges::equal(request_key.first(next.code.size()), next.code) &&
         std::ranges::equal(request_key.subspan(next.code.size()), next.number);
}

// A number never made out on is used up as a voided record of kind 2, without codes.
Answer VoidBlank(TokenContext& context, const InvoiceType& type, ByteView request_key, ByteView void_time) {
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  std::optional<NextNumber> next = FindNextNumber(database, disk, type.number);
  // Only the number next in line can be voided blank. A key naming any other number is refused
  // before anything is written.
  if (!next || !Names(request_key, *next)) return Answer::Refuse(kNotFound);
  const TypeParameters& parameters = type.parameters;
  const Bytes key = IssuedKeyOf(request_key, parameters);
  // The codes are stored as zeros at the lengths the invoice type prescribes, not as empty fields.
  const Bytes no_numeric_code(parameters.numeric_code_length, 0);
  const Bytes no_cipher_source(parameters.cipher_source_length, 0);
  Bytes record = BuildInvoiceRecord({.type = type.number,
                                     .kind = kBlankKind,
                                     .issue_time = ClockRecord(TokenClock(database, disk)),
                                     .issued_key = key,
                                     .identity = Identity(disk),
                                     .makeout_record = {},
                                     .numeric_code = no_numeric_code,
                                     .cipher_source = no_cipher_source});
  MarkVoided(record, void_time);
  UseNumber(database, next->section);
  AddInvoice(database, disk, type.number, key, record);
  return {};
}

}  // namespace

// The request holds the key, the void time, 23 bytes that are passed over without a look, and the
// mark 02 00, with nothing after it. A key without a stored invoice goes on to VoidBlank.
Answer VoidInvoice(TokenContext& context, const Command& command) {
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  FieldReader request(command.data);
  ByteView key = request.Take(type->parameters.KeyLength());
  ByteView void_time = request.Take(kIssueTimeLength);
  request.Take(kVoidRequestFreeBytes);
  ByteView mark = request.Take(2);
  // The length is settled before the fields are judged, so a request of the wrong length is
  // reported as that, whatever its mark or time.
  if (!request.EndsExactly()) return Answer::Refuse(kWrongLength);
  if (!IsVoidMark(mark) || !ParseClockRecord(void_time)) return Answer::Refuse(kMalformedRecord);

  std::optional<StoredInvoice> invoice =
      FindInvoice(context.database, context.session.disk, type->number, IssuedKeyOf(key, type->parameters));
  if (!invoice) return VoidBlank(context, *type, key, void_time);
  // The first void time stands. This also stops a repeated request for a blank number, since
  // VoidBlank stored a voided record under the same key.
  if (FlagsOf(invoice->record) & kVoided) return Answer::Refuse(kNotAllowed);
  MarkVoided(invoice->record, void_time);
  SaveInvoice(context.database, context.session.disk, *invoice);
  return {};
}

Answer SignInvoice(TokenContext& context, const Command& command) {
  if (command.p1 > 1) return Answer::Refuse(kWrongParameter);
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  FieldReader request(command.data);
  ByteView key = request.Take(type->parameters.KeyLength());
  ByteView issue_date = request.Take(kIssueDateLength);
  std::size_t text_length = request.Number(2);
  // The text length comes from the request itself, so it must have been read whole before it is
  // used. A text that then runs past the end counts as a malformed record, not as a wrong length.
  if (!request.ok()) return Answer::Refuse(kWrongLength);
  ByteView text = request.Take(text_length);
  if (!request.ok() || !IsPrintable(text) || !IsZero(request.Rest()) ||
      kExtensionMarkerLength + text.size() > kLongestExtension || !IsRequestDate(issue_date)) {
    return Answer::Refuse(kMalformedRecord);
  }
  std::optional<StoredInvoice> invoice =
      FindInvoice(context.database, context.session.disk, type->number, IssuedKeyOf(key, type->parameters));
  // A wrong issue date gets the same answer as an unknown key, and the record stays as it was.
  if (!invoice || !IssuedOn(invoice->record, issue_date)) return Answer::Refuse(kNotFound);
  SetExtension(invoice->record, text);
  MarkFlag(invoice->record, kSigned);
  SaveInvoice(context.database, context.session.disk, *invoice);
  return {};
}

}  // namespace ovix::sim::token
