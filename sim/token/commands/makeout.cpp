// Making out an invoice (21): the next number, the token's clock and the two codes.
#include "common/invoice_codes.h"
#include "common/key_ids.h"
#include "common/packed_decimal.h"
#include "token/commands/installed_types.h"
#include "token/commands/invoice_record.h"
#include "token/commands/invoice_store.h"
#include "token/commands/section_store.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kHighestKind = 9;
constexpr std::size_t kShortestMakeoutRecord = 140;
constexpr std::size_t kIssueMarkAt = 138;

// Reads bytes 138 and 139, so the caller must first have checked for at least 140 bytes.
bool HasIssueMark(ByteView record) { return record[kIssueMarkAt] == 0x02 && record[kIssueMarkAt + 1] == 0x00; }

}  // namespace

// Checks the request, finds the next number, computes both codes, then uses up the number and
// stores the invoice. Every refusal comes before UseNumber, so a refused request uses no number.
Answer MakeOutInvoice(TokenContext& context, const Command& command) {
  const std::uint8_t kind = command.p1;
  if (kind > kHighestKind || kind == kBlankKind) return Answer::Refuse(kWrongParameter);
  Checked<InvoiceType> type = SelectedType(context);
  if (!type) return type.Refusal();
  ByteView makeout_record = command.data;
  if (makeout_record.size() < kShortestMakeoutRecord) return Answer::Refuse(kWrongLength);
  if (!HasIssueMark(makeout_record)) return Answer::Refuse(kMalformedRecord);
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  std::optional<NextNumber> next = FindNextNumber(database, disk, type->number);
  if (!next) return Answer::Refuse(kNoRoom);

  const TypeParameters& parameters = type->parameters;
  // The clock is read once here; the codes, the stored record and the issue result all share this
  // issue time and so agree.
  const InvoiceSummary summary{.type = type->number,
                               .key_part_1 = IssuedPart(next->code, parameters.issued_length_1),
                               .key_part_2 = IssuedPart(next->number, parameters.issued_length_2),
                               .issue_time = ClockRecord(TokenClock(database, disk)),
                               .kind = kind};
  // The numeric code covers what the issue result ends with: the key and the issue time.
  Bytes key = summary.key_part_1;
  Append(key, summary.key_part_2);
  Bytes key_and_time = key;
  Append(key_and_time, summary.issue_time);
  const Key code_key = LoadKey(database, disk, kInvoiceCodeKey);
  const Bytes numeric_code = NumericCode(code_key, key_and_time, parameters);
  // A type with cipher source length 0 has no cipher source, and the issue result then goes
  // straight from the numeric code to the key.
  const Bytes cipher_source =
      parameters.cipher_source_length == 0 ? Bytes() : CipherSource(code_key, summary, parameters.cipher_source_length);
  // Layout: numeric code, cipher source if any, both key parts, issue time.
  Bytes issue_result = numeric_code;
  Append(issue_result, cipher_source);
  Append(issue_result, key_and_time);

  // Using the number and adding the invoice belong together; one without the other would leave the
  // section and the stored invoices out of step.
  UseNumber(database, next->section);
  AddInvoice(database, disk, type->number, key,
             BuildInvoiceRecord({.type = type->number,
                                 .kind = kind,
                                 .issue_time = summary.issue_time,
                                 .issued_key = key,
                                 .identity = Identity(disk),
                                 .makeout_record = makeout_record,
                                 .numeric_code = numeric_code,
                                 .cipher_source = cipher_source}));
  // The command itself replies with no data; the result waits in the session for code 14.
  context.session.LeaveResult(std::move(issue_result));
  return {};
}

}  // namespace ovix::sim::token
