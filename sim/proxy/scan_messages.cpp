// Codes scanned from a printed invoice, judged with the token's invoice code key: the
// cipher source of a long code, the numeric code of a short one.
#include <algorithm>
#include <optional>

#include "common/invoice_codes.h"
#include "common/key_ids.h"
#include "common/packed_decimal.h"
#include "proxy/message_handlers.h"
#include "token/token_state.h"

namespace ovix::sim::proxy {
namespace {

constexpr std::size_t kIssueTimeLength = 7;
constexpr std::uint8_t kPlainFill = 0x80;

Bytes InvoiceDate(const MessageContext& context) { return BytesOf(context.request.Value(Element::kInvoiceDate)); }

bool IsZero(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::vector<TypeParameters> InstalledTypes(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT record FROM invoice_types WHERE disk = ?");
  statement.Bind(disk);
  std::vector<TypeParameters> types;
  while (statement.Step()) types.push_back(ParametersOf(statement.Blob(0)));
  return types;
}

// Q, the whole cipher source opened, when the code starts with a source that the disk's
// key made for one of its types on `date`.
std::optional<Bytes> OpenSource(Database& database, const std::string& disk, ByteView code, ByteView date) {
  const Key key = token::LoadKey(database, disk, kInvoiceCodeKey);
  const std::optional<OpenedSource> opened = OpenCipherSource(key, code);
  if (!opened) return std::nullopt;
  const InvoiceSummary& summary = opened->summary;
  const std::optional<TypeParameters> type = token::LoadTypeParameters(database, disk, summary.type);
  if (!type) return std::nullopt;
  const std::size_t source_length = type->cipher_source_length;
  if (source_length == 0 || source_length % kBlockSize != 0 || source_length < opened->opened.size() ||
      code.size() < source_length || summary.key_part_1.size() != type->issued_length_1 ||
      summary.key_part_2.size() != type->issued_length_2 ||
      DateOf(summary.issue_time) != Bytes(date.begin(), date.end())) {
    return std::nullopt;
  }
  Bytes source = Decrypt(key, code.first(source_length));
  if (!IsZero(ByteView(source).subspan(opened->opened.size()))) return std::nullopt;
  return source;
}

// P out of the block f, P, f bytes 0x80. In whole blocks, any f below 16 is the one
// that fills its P.
std::optional<Bytes> PlainOfBlock(ByteView block) {
  if (block.empty() || block.size() % kBlockSize != 0 || block[0] >= kBlockSize) return std::nullopt;
  const ByteView padding = block.last(block[0]);
  if (!std::all_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte == kPlainFill; })) {
    return std::nullopt;
  }
  const ByteView plain = block.subspan(1, block.size() - 1 - padding.size());
  return Bytes(plain.begin(), plain.end());
}

// A type of the disk makes numeric codes of this many digits from a plain text this long.
bool FitsAType(Database& database, const std::string& disk, std::size_t plain_length, std::size_t digits) {
  const std::vector<TypeParameters> types = InstalledTypes(database, disk);
  return std::any_of(types.begin(), types.end(), [&](const TypeParameters& type) {
    return type.numeric_code_length != 0 && type.NumericCodeDigits() == digits &&
           type.IssuedKeyLength() + kIssueTimeLength == plain_length;
  });
}

}  // namespace

// The result is masked as the library unmasks it: a random first block, then Q with
// each byte XORed with the first block's byte at the same place modulo 16.
Answer LongCodeScan(const MessageContext& context) {
  const Bytes code = BytesOf(context.request.Value(Element::kTaxControlCode));
  const Bytes date = InvoiceDate(context);
  const std::optional<Bytes> source =
      context.store.Read([&](Database& database) { return OpenSource(database, context.disk, code, date); });
  if (!source) return Refusal(kNotAuthentic);
  Bytes masked = RandomBytes(kBlockSize);
  for (std::size_t index = 0; index < source->size(); ++index) {
    masked.push_back(static_cast<std::uint8_t>((*source)[index] ^ masked[index % kBlockSize]));
  }
  return Result(Element::kAuthenticationResult, ToHex(masked));
}

Answer ShortCodeScan(const MessageContext& context) {
  const std::optional<Bytes> plain = PlainOfBlock(BytesOf(context.request.Value(Element::kInvoicePlainText)));
  if (!plain) return Refusal(kWrongForm);
  const std::string_view digits = context.request.Value(Element::kTaxControlCode);
  if (plain->size() < kIssueTimeLength) return Refusal(kNotAuthentic);
  const ByteView issue_time = ByteView(*plain).last(kIssueTimeLength);
  if (!ParseClockRecord(issue_time) || DateOf(issue_time) != InvoiceDate(context)) return Refusal(kNotAuthentic);
  const bool authentic = context.store.Read([&](Database& database) {
    return FitsAType(database, context.disk, plain->size(), digits.size()) &&
           NumericCodeDigits(token::LoadKey(database, context.disk, kInvoiceCodeKey), *plain, digits.size()) == digits;
  });
  return authentic ? Result(Element::kAuthenticationResult, "00") : Refusal(kNotAuthentic);
}

}  // namespace ovix::sim::proxy
