#include "invoice/query.h"

#include <optional>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "invoice/invoice_decoding.h"
#include "library.h"

namespace ovix {
namespace {

// The request converts into a 256-byte work area.
constexpr std::size_t kMaxRequestDigits = 512;

enum class ReplyForm { kRawHex, kDecodedRecords, kDecodedRecordsWithRangeTail };

struct QueryMode {
  ReplyForm form;
  std::optional<std::size_t> request_length;  // nothing: a plain read, no request sent
};

// What a mode asks of the caller and does with the reply; nothing for a mode the token
// does not know.
std::optional<QueryMode> ModeOf(std::uint8_t mode, const InvoiceTypeParameters& type) {
  switch (mode) {
    case 0:
      return QueryMode{ReplyForm::kDecodedRecords, type.KeyLength() + 4};
    case 1:
      return QueryMode{ReplyForm::kDecodedRecords, 8};
    case 16:
      return QueryMode{ReplyForm::kRawHex, type.KeyLength()};
    case 33:
      return QueryMode{ReplyForm::kDecodedRecordsWithRangeTail, 4};
    case 32:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 64:
    case 65:
      return QueryMode{ReplyForm::kRawHex, std::nullopt};
    default:
      return std::nullopt;
  }
}

// The reply's stored invoices in their text form; false when a record is incomplete or,
// for a range, the reply is shorter than its tail.
bool Decode(ReplyForm form, const TokenSnapshot& token, std::string& hex) {
  const InvoiceTypeParameters& type = token.type_parameters;
  std::string tail;
  if (form == ReplyForm::kDecodedRecordsWithRangeTail) {
    const std::size_t tail_length = 4 * (std::size_t{type.IssuedLength1} + type.IssuedLength2) + 16;
    if (hex.size() < tail_length) return false;
    tail = hex.substr(hex.size() - tail_length);
    hex.resize(hex.size() - tail_length);
  }
  if (DecodeInvoiceRecords(token.invoice_type, type, hex) != 0) return false;
  hex += tail;
  return true;
}

}  // namespace

int QueryInvo(std::uint8_t mode, std::string_view request_hex, std::uint8_t qualifier, std::string& text) {
  OvixDevice& device = Device();
  if (request_hex.size() > kMaxRequestDigits) return kBadArgument;
  const std::vector<std::uint8_t> request = HexToBytes(request_hex);
  const TokenSnapshot token = device.Snapshot();
  const std::optional<QueryMode> query = ModeOf(mode, token.type_parameters);
  if (!query || (query->request_length && request.size() != *query->request_length)) return kBadArgument;
  if (query->form != ReplyForm::kRawHex && !token.type_parameters.RendersCodes()) return kBadArgument;
  std::string hex;
  if (RecordStatus(device.QueryInvo(mode, qualifier, request, hex)) != kOk) return kFailed;
  if (query->form != ReplyForm::kRawHex && !Decode(query->form, token, hex)) {
    SetLastError(kStatusReplyCheckFailed);
    return kFailed;
  }
  text = std::move(hex);
  return kOk;
}

}  // namespace ovix
