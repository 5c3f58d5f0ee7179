#include "token/commands/invoice_record.h"

#include <algorithm>
#include <array>

#include "common/packed_decimal.h"

namespace ovix::sim::token {
namespace {

// Offsets in the stored record. The head is type, flags, record kind and body length.
constexpr std::size_t kFlagsAt = 1;
constexpr std::size_t kRecordKindAt = 2;
constexpr std::size_t kBodyLengthAt = 3;
constexpr std::size_t kHeadLength = 7;
constexpr std::size_t kIssueTimeAt = 7;
constexpr std::size_t kShortFieldAt = 23;
constexpr std::size_t kKeyAt = 35;
constexpr std::size_t kLongFieldAt = 75;
constexpr std::size_t kKindAt = 95;
constexpr std::size_t kVoidTimeAt = 96;
constexpr std::size_t kLeadAt = 127;
constexpr std::size_t kIdentityAt = 129;
constexpr std::size_t kTrailerLengthAt = 141;
constexpr std::size_t kFixedLength = 143;

// Where the make-out record has what the stored record repeats at fixed places.
constexpr std::size_t kMakeoutShortFieldAt = 20;
constexpr std::size_t kShortFieldLength = 12;
constexpr std::size_t kMakeoutLongFieldAt = 32;
constexpr std::size_t kLongFieldLength = 20;
constexpr std::size_t kMakeoutLeadAt = 124;

constexpr std::uint8_t kVoidedKindBit = 0x80;
constexpr std::array<std::uint8_t, 2> kNoExtension = {0xFF, 0xFF};
constexpr std::array<std::uint8_t, 2> kExtensionMarker = {'M', 'I'};
constexpr std::size_t kExtensionEndLength = 10;

void Place(Bytes& record, std::size_t at, ByteView bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
}

void PlaceNumber(Bytes& record, std::size_t at, std::uint64_t value, std::size_t width) {
  Bytes number;
  AppendBigEndian(number, value, width);
  Place(record, at, number);
}

// The trailer is the last part of the body; the lengths in the head and at 141 follow it.
void ReplaceTrailer(Bytes& record, ByteView trailer) {
  record.resize(record.size() - ReadBigEndian(record, kTrailerLengthAt, 2));
  Append(record, trailer);
  PlaceNumber(record, kBodyLengthAt, record.size() - kHeadLength, 4);
  PlaceNumber(record, kTrailerLengthAt, trailer.size(), 2);
}

bool IsAnyDate(ByteView date) {
  return date.size() == kIssueDateLength &&
         std::all_of(date.begin(), date.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

Bytes IssuedPart(ByteView key_part, std::size_t issued_length) {
  Bytes part(key_part.begin(), key_part.end());
  part.resize(issued_length, 0);
  return part;
}

Bytes IssuedKeyOf(ByteView request_key, const TypeParameters& parameters) {
  Bytes key = IssuedPart(request_key.first(parameters.key_length_1), parameters.issued_length_1);
  Append(key, IssuedPart(request_key.subspan(parameters.key_length_1), parameters.issued_length_2));
  return key;
}

Bytes BuildInvoiceRecord(const InvoiceContent& content) {
  Bytes record(kFixedLength, 0);
  record[0] = content.type;
  record[kRecordKindAt] = content.kind;
  Place(record, kIssueTimeAt, content.issue_time);
  Place(record, kKeyAt, content.issued_key);
  record[kKindAt] = content.kind;
  Place(record, kIdentityAt, content.identity);
  if (!content.makeout_record.empty()) {
    Place(record, kShortFieldAt, content.makeout_record.subspan(kMakeoutShortFieldAt, kShortFieldLength));
    Place(record, kLongFieldAt, content.makeout_record.subspan(kMakeoutLongFieldAt, kLongFieldLength));
    record[kLeadAt] = content.makeout_record[kMakeoutLeadAt];
  }
  Append(record, content.makeout_record);
  Append(record, content.numeric_code);
  Append(record, content.cipher_source);
  ReplaceTrailer(record, kNoExtension);
  return record;
}

bool FitsItsLengths(ByteView record) {
  return record.size() >= kFixedLength && ReadBigEndian(record, kBodyLengthAt, 4) == record.size() - kHeadLength &&
         ReadBigEndian(record, kTrailerLengthAt, 2) <= record.size() - kFixedLength;
}

std::uint8_t FlagsOf(ByteView record) { return record[kFlagsAt]; }
std::uint8_t KindOf(ByteView record) { return record[kKindAt]; }
ByteView IssueTimeOf(ByteView record) { return record.subspan(kIssueTimeAt, kIssueTimeLength); }

bool IsRequestDate(ByteView date) { return IsAnyDate(date) || IsValidDate(date); }

bool IssuedOn(ByteView record, ByteView request_date) {
  return IsAnyDate(request_date) || std::ranges::equal(DateOf(IssueTimeOf(record)), request_date);
}

void MarkVoided(Bytes& record, ByteView void_time) {
  MarkFlag(record, kVoided);
  record[kRecordKindAt] |= kVoidedKindBit;
  Place(record, kVoidTimeAt, void_time);
}

void MarkFlag(Bytes& record, InvoiceFlag flag) { record[kFlagsAt] |= flag; }

void SetExtension(Bytes& record, ByteView text) {
  Bytes trailer;
  AppendBigEndian(trailer, kExtensionMarker.size() + text.size(), 2);
  Append(trailer, kExtensionMarker);
  Append(trailer, text);
  trailer.resize(trailer.size() + kExtensionEndLength, 0);
  ReplaceTrailer(record, trailer);
}

}  // namespace ovix::sim::token
