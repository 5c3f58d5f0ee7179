#include "seeds/token_seeds.h"

#include <algorithm>
#include <stdexcept>

#include "common/invoice_type.h"
#include "common/packed_decimal.h"
#include "crypto/sm4.h"
#include "frame/hex_text.h"
#include "invoice/invoice_decoding.h"
#include "invoice/invoice_encoding.h"
#include "seeds/token_conversation.h"
#include "stock/type_record.h"

namespace ovix::fuzz {
namespace {

using sim::Bytes;
using sim::ByteView;

constexpr std::string_view kDecoding = "invoice_decoding_fuzz";
constexpr std::string_view kTypeRecords = "type_record_fuzz";
constexpr std::string_view kFrames = "token_frame_fuzz";
constexpr std::string_view kScanCodes = "scan_codes_fuzz";

constexpr std::size_t kPinFieldLength = 8;
constexpr std::size_t kClockLength = 7;
constexpr std::size_t kTypeRecordRead = 4096;
constexpr std::uint8_t kTypeRecordSelector = 0xC0;
constexpr std::size_t kVoidFreeBytes = 23;
constexpr std::size_t kSignatureFill = 8;
// A stored record's part before the make-out record and its trailer until signed (FF FF),
// and the setting bytes that lead a decoding seed.
constexpr std::size_t kStoredFixedPart = 143;
constexpr std::size_t kNoExtensionTrailer = 2;
constexpr std::size_t kSettingBytes = 5;
constexpr std::uint8_t kSpecialType = 4;
constexpr std::uint8_t kSpecialLead = 0x04;
// Not a provisioned type: installed with the longest record.
constexpr std::uint8_t kLargestRecordType = 28;
// Room left for mutations that lengthen the largest seed a little.
constexpr std::size_t kLargeSeedHeadroom = 1024;
// The scan kinds whose codes are printed in 56 and 95 bytes.
constexpr std::uint8_t kShortBlockKind = 4;
constexpr std::uint8_t kLongBlockKind = 5;
constexpr std::uint8_t kLongBlockLength = 95;

// A make-out record as a client fills it: the two text fields the stored record repeats,
// the lead byte and the issue mark in their places, lines of goods everywhere else.
Bytes MakeoutRecord(std::size_t length, std::uint8_t lead) {
  constexpr std::string_view kLine = "A4 OFFICE PAPER 80G     10 BOX  23.50  13%\r\n";
  Bytes record;
  while (record.size() < length) sim::Append(record, sim::AsBytes(kLine));
  record.resize(length);
  const auto place = [&](std::size_t at, std::string_view field, std::size_t size) {
    std::fill_n(record.begin() + at, size, 0);
    std::copy(field.begin(), field.end(), record.begin() + at);
  };
  place(20, "91440300MA5", 12);
  place(32, "OVIX TRADING CO LTD", 20);
  record[124] = lead;
  record[138] = 0x02;
  record[139] = 0x00;
  return record;
}

Bytes Joined(std::initializer_list<ByteView> parts) {
  Bytes joined;
  for (ByteView part : parts) sim::Append(joined, part);
  return joined;
}

// The type as the library knows it once selected: number, record and the sizes taken from it.
struct SelectedType {
  std::uint8_t number;
  Bytes record;
  InvoiceTypeParameters parameters;

  // The query reply led by the type and the sizes that decoding it takes.
  Bytes DecodingSeed(ByteView reply) const {
    const InvoiceTypeParameters& p = parameters;
    Bytes seed{number, p.NumericCodeUnits, p.NumericCodeLength, p.CipherBlockLength, p.CipherSourceLength};
    sim::Append(seed, reply);
    return seed;
  }
};

// The request key (K1 + K2 bytes) of a provisioned type's n-th number, from 0.
Bytes RequestKey(const sim::ProvisionedType& type, std::uint64_t index) {
  return Joined({type.code, sim::PackedDecimal(1 + index, type.parameters.key_length_2)});
}

class Invoicing {
 public:
  Invoicing(TokenConversation& token, ByteView clock) : token_(token), clock_(clock.begin(), clock.end()) {}

  ByteView date() const { return ByteView(clock_).first(4); }

  void Install(std::uint8_t type, ByteView cryptogram) {
    token_.Write(CommandBlock(Command::kUpdateInvoType, type), cryptogram);
  }
  SelectedType Select(std::uint8_t type) {
    token_.Write(CommandBlock(Command::kSelectInvoType, type), {});
    SelectedType selected{
        type, token_.Read(CommandBlock(Command::kReadManageData, kTypeRecordSelector), kTypeRecordRead), {}};
    TakeTypeParameters(selected.record, selected.parameters);
    return selected;
  }

  // The issue result.
  Bytes MakeOut(std::uint8_t kind, ByteView record) {
    token_.Write(CommandBlock(Command::kMakeoutInvo, kind), record);
    return token_.LongRead(CommandBlock(Command::kReadResult, 0, 1));
  }
  void Void(ByteView key) {
    Bytes request = Joined({key, clock_});
    request.resize(request.size() + kVoidFreeBytes, 0);
    sim::Append(request, Bytes{0x02, 0x00});
    token_.Write(CommandBlock(Command::kBlankoutInvo), request);
  }
  void Sign(ByteView key, std::string_view text) {
    Bytes request = Joined({key, date()});
    sim::AppendBigEndian(request, text.size(), 2);
    sim::Append(request, sim::AsBytes(text));
    request.resize(request.size() + kSignatureFill, 0);
    token_.Write(CommandBlock(Command::kSignInvo, 1), request);
  }
  Bytes QueryOne(ByteView key) { return Query(0, Joined({key, date()})); }
  Bytes QueryDay() { return Query(1, Joined({date(), date()})); }

 private:
  Bytes Query(std::uint8_t mode, ByteView request) {
    token_.Write(CommandBlock(Command::kQueryInvo, mode), request);
    return token_.LongRead(CommandBlock(Command::kReadResult, 0, 1));
  }

  TokenConversation& token_;
  Bytes clock_;
};

const sim::ProvisionedType& TypeNumbered(const sim::ProvisionedToken& token, std::uint8_t number) {
  const auto found = std::ranges::find(token.types, number, &sim::ProvisionedType::type);
  if (found == token.types.end()) throw std::runtime_error("type " + std::to_string(number) + " is not provisioned");
  return *found;
}

// The record of a type with the most entries a record may have: the sizes and the
// token's own entries of the provisioned types, and further ones of tags it keeps as
// they are. As the issuer sends it: under the management key, padded to whole blocks.
Bytes LargestTypeCryptogram(std::uint8_t type, const sim::TypeParameters& sizes, const sim::Key& management_key) {
  std::vector<sim::TypeEntry> entries = sim::StandardEntries(sizes);
  for (std::uint8_t tag = 0x20; entries.size() < sim::kMaximumTypeEntries; ++tag) entries.push_back({tag, tag, 1, 0});
  Bytes plain = sim::BuildTypeRecord(type, entries);
  plain.resize((plain.size() / sim::kBlockSize + 1) * sim::kBlockSize, 0x80);
  return sim::Encrypt(management_key, plain);
}

// The long code as decoding prints it: the last characters of a record without extension.
std::string PrintedCode(const SelectedType& type, InvoiceTypeParameters parameters, ByteView reply) {
  std::string text = BytesToHex(reply);
  if (DecodeInvoiceRecords(type.number, parameters, text) != 0) throw std::runtime_error("undecodable reply");
  return text.substr(text.size() - 2 * std::size_t{parameters.CipherBlockLength});
}

Bytes KindAndCode(std::uint8_t kind, std::string_view code) { return Joined({Bytes{kind}, sim::AsBytes(code)}); }

// The frames of opening the token and checking the PIN; the token's clock.
Bytes WriteOpeningSeeds(TokenConversation& conversation, const sim::ProvisionedToken& token, const SeedFiles& seeds) {
  conversation.Read(CommandBlock(Command::kOpenApp, 0), 8);
  seeds.Write(kFrames, "open_application", conversation.frames().back());
  Bytes pin(token.pin.begin(), token.pin.end());
  pin.resize(kPinFieldLength, 0);
  conversation.Write(CommandBlock(Command::kCheckPin), pin);
  seeds.Write(kFrames, "check_pin", conversation.frames().back());
  const Bytes clock = conversation.Read(CommandBlock(Command::kGetClock), kClockLength);
  seeds.Write(kFrames, "read_clock", conversation.frames().back());
  seeds.Write(kFrames, "list", ListFrame());
  seeds.Write(kFrames, "open", OpenFrame(token.disk));
  Bytes session = Joined({ListFrame(), OpenFrame(token.disk)});
  for (const Bytes& frame : conversation.frames()) sim::Append(session, frame);
  seeds.Write(kFrames, "session", session);
  seeds.Write(kFrames, "set_fault", SetFaultFrame());
  seeds.Write(kFrames, "clear_faults", ClearFaultsFrame());
  return clock;
}

// The provisioned types' records, and one with the most entries, installed as an issuer does.
void WriteTypeRecordSeeds(TokenConversation& conversation, Invoicing& invoicing, const sim::ProvisionedToken& token,
                          const sim::Key& management_key, const SeedFiles& seeds) {
  for (const sim::ProvisionedType& type : token.types) {
    seeds.Write(kTypeRecords, "type_" + std::to_string(type.type), invoicing.Select(type.type).record);
  }
  seeds.Write(kFrames, "read_type_record", conversation.frames().back());
  const sim::TypeParameters& sizes = TypeNumbered(token, kSpecialType).parameters;
  invoicing.Install(kLargestRecordType, LargestTypeCryptogram(kLargestRecordType, sizes, management_key));
  seeds.Write(kFrames, "install_type", conversation.frames().back());
  seeds.Write(kTypeRecords, "largest", invoicing.Select(kLargestRecordType).record);
}

// What the scan messages check of the special invoice, and its printed codes as seeds.
ScannedInvoice ScanSeeds(const SelectedType& special, ByteView issue_result, ByteView reply, ByteView date,
                         const SeedFiles& seeds) {
  const InvoiceTypeParameters& p = special.parameters;
  seeds.Write(kScanCodes, "kind4_code", KindAndCode(kShortBlockKind, PrintedCode(special, p, reply)));
  InvoiceTypeParameters long_block = p;
  long_block.CipherBlockLength = kLongBlockLength;
  seeds.Write(kScanCodes, "kind5_code", KindAndCode(kLongBlockKind, PrintedCode(special, long_block, reply)));

  ScannedInvoice scanned;
  scanned.invoice_date = sim::ToHex(date);
  const ByteView source = issue_result.subspan(p.NumericCodeLength, p.CipherSourceLength);
  scanned.cipher_source = Bytes(source.begin(), source.end());
  const ByteView key_and_time = issue_result.subspan(std::size_t{p.NumericCodeLength} + p.CipherSourceLength);
  scanned.key_and_time = Bytes(key_and_time.begin(), key_and_time.end());
  std::string printed;
  FormatNumericCode(BytesToHex(Bytes{kSpecialLead}), BytesToHex(issue_result.first(p.NumericCodeLength)),
                    p.NumericCodeUnits, printed);
  scanned.numeric_digits = printed.substr(2);
  seeds.Write(kScanCodes, "invoice_date", scanned.invoice_date);
  seeds.Write(kScanCodes, "plain_text", sim::ToHex(scanned.key_and_time));
  return scanned;
}

// A special invoice and a query of it, then one made out of megabytes of goods. Each
// frame seed is the first exchange of its step.
ScannedInvoice WriteSpecialInvoiceSeeds(TokenConversation& conversation, Invoicing& invoicing,
                                        const sim::ProvisionedType& type, std::size_t decoding_max_len,
                                        const SeedFiles& seeds) {
  const auto frame_of_step = [&](std::size_t first) { return ByteView(conversation.frames()[first]); };
  std::size_t step = conversation.frames().size();
  const SelectedType special = invoicing.Select(type.type);
  seeds.Write(kFrames, "select_type", frame_of_step(step));
  step = conversation.frames().size();
  const Bytes result = invoicing.MakeOut(0, MakeoutRecord(320, kSpecialLead));
  seeds.Write(kFrames, "make_out", frame_of_step(step));
  seeds.Write(kFrames, "read_result", frame_of_step(step + 1));
  seeds.Write(kFrames, "continue_read", frame_of_step(step + 2));
  const Bytes reply = invoicing.QueryOne(RequestKey(type, 0));
  seeds.Write(kDecoding, "type_4_invoice", special.DecodingSeed(reply));

  step = conversation.frames().size();
  const std::size_t stored_overhead = kStoredFixedPart + special.parameters.NumericCodeLength +
                                      special.parameters.CipherSourceLength + kNoExtensionTrailer;
  invoicing.MakeOut(
      1, MakeoutRecord(decoding_max_len - kLargeSeedHeadroom - kSettingBytes - stored_overhead, kSpecialLead));
  seeds.Write(kFrames, "long_write_first_part", frame_of_step(step));
  seeds.Write(kDecoding, "type_4_large", special.DecodingSeed(invoicing.QueryOne(RequestKey(type, 1))));
  return ScanSeeds(special, result, reply, invoicing.date(), seeds);
}

// A day of plain invoices, made out in three sizes, one voided, one signed and a blank
// number voided; a day of electronic ones, without cipher text, one of two signed.
void WriteDaySeeds(TokenConversation& conversation, Invoicing& invoicing, const sim::ProvisionedToken& token,
                   const SeedFiles& seeds) {
  const sim::ProvisionedType& plain_type = TypeNumbered(token, 7);
  const SelectedType plain = invoicing.Select(plain_type.type);
  for (std::size_t length : {160, 1200, 9000}) invoicing.MakeOut(0, MakeoutRecord(length, 0x07));
  invoicing.Void(RequestKey(plain_type, 1));
  invoicing.Sign(RequestKey(plain_type, 2), "SIGNED FOR OVIX TRADING, DELIVERED 2026-12-22");
  invoicing.Void(RequestKey(plain_type, 3));
  const std::size_t query = conversation.frames().size();
  seeds.Write(kDecoding, "type_7_day", plain.DecodingSeed(invoicing.QueryDay()));
  seeds.Write(kFrames, "query_request", conversation.frames()[query]);

  const sim::ProvisionedType& electronic_type = TypeNumbered(token, 26);
  const SelectedType electronic = invoicing.Select(electronic_type.type);
  invoicing.MakeOut(0, MakeoutRecord(200, 0x1A));
  invoicing.MakeOut(3, MakeoutRecord(640, 0x1A));
  invoicing.Sign(RequestKey(electronic_type, 0), "E");
  seeds.Write(kDecoding, "type_26_day", electronic.DecodingSeed(invoicing.QueryDay()));
}

}  // namespace

ScannedInvoice WriteTokenSeeds(sim::StateStore& store, const sim::ProvisionedToken& token,
                               const sim::Key& management_key, std::size_t decoding_max_len, const SeedFiles& seeds) {
  TokenConversation conversation(store, token.disk);
  seeds.Write(kScanCodes, "disk_number", token.disk);
  Invoicing invoicing(conversation, WriteOpeningSeeds(conversation, token, seeds));
  WriteTypeRecordSeeds(conversation, invoicing, token, management_key, seeds);
  const ScannedInvoice scanned =
      WriteSpecialInvoiceSeeds(conversation, invoicing, TypeNumbered(token, kSpecialType), decoding_max_len, seeds);
  WriteDaySeeds(conversation, invoicing, token, seeds);
  return scanned;
}

}  // namespace ovix::fuzz
