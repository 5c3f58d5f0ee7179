#include "invoice/makeout.h"

#include <span>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "invoice/invoice_encoding.h"
#include "library.h"

namespace ovix {
namespace {

// The record's bytes that the library reads or writes lie within its first 140.
constexpr std::size_t kMinRecordLength = 140;
constexpr std::size_t kShortFieldOffset = 20;
constexpr std::size_t kShortFieldLength = 12;
constexpr std::size_t kLongFieldOffset = 32;
constexpr std::size_t kLongFieldLength = 20;
constexpr std::size_t kLeadByteOffset = 124;
constexpr std::size_t kIssueMarkOffset = 138;
constexpr std::size_t kIssueTimeDigits = 14;
// The issue result is fetched into 1024 characters with the NUL.
constexpr std::size_t kMaxResultDigits = 1023;
constexpr std::size_t kIssueDateLength = 4;

// What of the record decides how its codes are rendered, kept before it is sent.
struct RecordFacts {
  std::vector<std::uint8_t> short_field;
  std::vector<std::uint8_t> long_field;
  std::string lead;
};

RecordFacts FactsOf(std::span<const std::uint8_t> record) {
  auto field = [&](std::size_t offset, std::size_t length) {
    std::span<const std::uint8_t> bytes = record.subspan(offset, length);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  return {field(kShortFieldOffset, kShortFieldLength), field(kLongFieldOffset, kLongFieldLength),
          BytesToHex(record.subspan(kLeadByteOffset, 1))};
}

// The result rendered into `out`; false when the selected type's sizes leave a code no
// room to be rendered.
bool RenderIssueResult(std::uint8_t kind, const RecordFacts& facts, const TokenSnapshot& token,
                       std::string_view result, std::string& out) {
  const InvoiceTypeParameters& type = token.type_parameters;
  std::size_t position = 0;
  auto take = [&](std::size_t bytes) {
    std::string_view piece = result.substr(position, 2 * bytes);
    position += 2 * bytes;
    return piece;
  };
  if (type.NumericCodeLength != 0 &&
      !FormatNumericCode(facts.lead, take(type.NumericCodeLength), type.NumericCodeUnits, out)) {
    return false;
  }
  if (type.CipherSourceLength != 0) {
    const std::vector<std::uint8_t> issue_time = HexToBytes(result.substr(result.size() - kIssueTimeDigits));
    const std::string check = CheckDigits(std::span(issue_time).first(kIssueDateLength), token.identity,
                                          facts.short_field, facts.long_field);
    if (!BuildCipherText(token.invoice_type, facts.lead, take(type.CipherSourceLength),
                         CipherHeader(kind, check), type.CipherBlockLength, out)) {
      return false;
    }
  }
  out.append(result.substr(position));
  return true;
}

// The hex digits of the issue result that the selected type makes the token deliver.
std::size_t ResultDigits(const InvoiceTypeParameters& type) {
  return 2 * (std::size_t{type.NumericCodeLength} + type.CipherSourceLength + type.IssuedLength1 +
              type.IssuedLength2) +
         kIssueTimeDigits;
}

}  // namespace

int MakeoutInvo(std::uint8_t kind, std::string_view record_hex, std::string& out) {
  std::vector<std::uint8_t> record = HexToBytes(record_hex);
  OvixDevice& device = Device();
  const TokenSnapshot token = device.Snapshot();
  const InvoiceTypeParameters& type = token.type_parameters;
  // Refused before the token spends an invoice number on it.
  if (record.size() < kMinRecordLength || !type.RendersCodes() || ResultDigits(type) > kMaxResultDigits) {
    return kBadArgument;
  }
  const RecordFacts facts = FactsOf(record);
  record[kIssueMarkOffset] = 0x02;
  record[kIssueMarkOffset + 1] = 0x00;
  if (RecordStatus(device.LongWrite(Command::kMakeoutInvo, kind, record)) != kOk) return kFailed;
  std::string result;
  // A result longer than the type's is refused at the part that passes its length.
  if (RecordStatus(device.LongRead(CommandBlock(Command::kReadResult, 0, 1), ResultDigits(type) / 2, result)) != kOk) {
    return kFailed;
  }
  std::string rendered;
  if (result.size() != ResultDigits(type) || !RenderIssueResult(kind, facts, token, result, rendered)) {
    SetLastError(kStatusReplyCheckFailed);
    return kFailed;
  }
  out = std::move(rendered);
  return kOk;
}

}  // namespace ovix
