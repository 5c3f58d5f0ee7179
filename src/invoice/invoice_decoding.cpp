#include "invoice/invoice_decoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "frame/hex_text.h"
#include "invoice/invoice_encoding.h"

namespace ovix {
namespace {

// Character positions from the record's first character.
constexpr std::size_t kKindAt = 4;
constexpr std::size_t kBodyLengthAt = 6;
constexpr std::size_t kHeadEnd = 14;
constexpr std::size_t kIssueDateAt = 14;
constexpr std::size_t kShortFieldAt = 46;
constexpr std::size_t kLongFieldAt = 150;
constexpr std::size_t kKindValueAt = 190;
constexpr std::size_t kLeadAt = 254;
constexpr std::size_t kIdentityAt = 258;
constexpr std::size_t kTrailerLengthAt = 282;
// Everything the decoding reads from the body stands before this position.
constexpr std::size_t kFieldsEnd = 286;

constexpr std::uint8_t kPlainKind = 2;
constexpr std::uint32_t kLongestExtension = 508;
constexpr std::string_view kExtensionMarker = "4D49";
constexpr std::string_view kExtensionEnd = "00000000000000000000";

enum class Outcome { kRewritten, kStopped, kIncomplete };

// The characters of a field that the text holds: fewer near its end, none when the field
// starts past it.
std::optional<std::string_view> Field(std::string_view record, std::uint64_t at, std::size_t size) {
  if (at >= record.size()) return std::nullopt;
  return record.substr(at, size);
}

// The big-endian number in the hex digits of a field; a field cut short is worth the
// digits it has. No number field is longer than eight digits.
std::uint32_t FieldValue(std::string_view digits) { return static_cast<std::uint32_t>(HexNumber(digits)); }

// The extension's length, 0 when the trailer holds none that passes its checks; nothing
// when a check's field starts past the end of the text.
std::optional<std::uint32_t> ExtensionLength(std::string_view record, std::uint64_t trailer_at) {
  const auto length_field = Field(record, trailer_at, 4);
  if (!length_field) return std::nullopt;
  // "0000" has the value 0 and "FFFF" lies above the longest extension: both mean none.
  const std::uint32_t length = FieldValue(*length_field);
  if (length == 0 || length > kLongestExtension) return 0;
  const auto marker = Field(record, trailer_at + 4, kExtensionMarker.size());
  if (!marker) return std::nullopt;
  if (*marker != kExtensionMarker) return 0;
  const auto end = Field(record, trailer_at + 4 + 2 * length, kExtensionEnd.size());
  if (!end) return std::nullopt;
  return *end == kExtensionEnd ? length : 0;
}

// The bytes of the field of `count` bytes at `at`, which the record holds in full.
template <std::size_t count>
std::array<std::uint8_t, count> BytesAt(std::string_view record, std::size_t at) {
  std::array<std::uint8_t, count> bytes{};
  HexToBytes(record.substr(at, 2 * count), bytes);
  return bytes;
}

std::string CipherHeaderOf(std::string_view record) {
  const std::string check_digits =
      CheckDigits(BytesAt<4>(record, kIssueDateAt), BytesAt<6>(record, kIdentityAt),
                  BytesAt<12>(record, kShortFieldAt), BytesAt<20>(record, kLongFieldAt));
  return CipherHeader(BytesAt<1>(record, kKindValueAt)[0], check_digits);
}

// Overwrites `digits` with the last digits.size() lower-case hex digits of `value`.
void WriteLowerHex(std::uint32_t value, std::span<char> digits) {
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, value >>= 4) {
    *digit = "0123456789abcdef"[value & 0x0F];
  }
}

// A record's rewritten form: its first `head` characters as they were but for the
// extension's length in place of the trailer's, then the rendered codes and extension.
// The record took `consumed` characters of the text.
struct RecordForm {
  std::size_t head = 0;
  std::uint32_t extension_length = 0;
  std::size_t consumed = 0;
};

// Renders the codes and the extension of the record that `record` begins with into
// `rendered` and describes the rest of its rewritten form in `form`. Every check comes
// first, so a record that stops the decoding leaves both alone.
Outcome DecodeRecord(std::uint8_t type, const InvoiceTypeParameters& parameters,
                     std::string_view record, std::string& rendered, RecordForm& form) {
  const auto kind = Field(record, kKindAt, 2);
  const auto body_length = Field(record, kBodyLengthAt, 8);
  if (!kind || !body_length) return Outcome::kStopped;
  // The check counts the body against the text from the record's start, head included,
  // so a last record may lack up to a head's length of characters at its end.
  const std::uint64_t body_end = kHeadEnd + std::uint64_t{2} * FieldValue(*body_length);
  if (body_end - kHeadEnd > record.size()) return Outcome::kIncomplete;
  const auto lead = Field(record, kLeadAt, 2);
  const auto trailer_length = Field(record, kTrailerLengthAt, 4);
  if (!lead || !trailer_length) return Outcome::kStopped;

  const bool plain = (FieldValue(*kind) & 0x7F) == kPlainKind;
  const std::size_t code_digits = plain ? 0 : 2 * std::size_t{parameters.NumericCodeLength};
  const std::size_t source_digits = plain ? 0 : 2 * std::size_t{parameters.CipherSourceLength};
  const std::uint64_t trailer_digits = std::uint64_t{2} * FieldValue(*trailer_length);
  // Lengths that would put the codes or the trailer over the fields read above, or before
  // the body, describe no record that can be decoded.
  if (body_end < kFieldsEnd + code_digits + source_digits + trailer_digits) {
    return Outcome::kStopped;
  }
  const std::uint64_t trailer_at = body_end - trailer_digits;
  const auto extension_length = ExtensionLength(record, trailer_at);
  if (!extension_length) return Outcome::kStopped;

  // The checks above found the trailer's start inside the text, so everything before it
  // is there in full.
  const std::size_t code_at = trailer_at - source_digits - code_digits;
  const std::size_t source_at = code_at + code_digits;
  rendered.clear();
  if (code_digits != 0) {
    const std::string_view code = record.substr(code_at, code_digits);
    if (!FormatNumericCode(*lead, code, parameters.NumericCodeUnits, rendered)) rendered.append(code);
  }
  if (source_digits != 0) {
    const std::string_view source = record.substr(source_at, source_digits);
    if (!BuildCipherText(type, *lead, source, CipherHeaderOf(record), parameters.CipherBlockLength,
                         rendered)) {
      rendered.append(source);
    }
  }
  if (*extension_length != 0) {
    const std::size_t text_at = rendered.size();
    HexToText(record.substr(trailer_at + 4, 2 * *extension_length), rendered);
    rendered.append(*extension_length - (rendered.size() - text_at), ' ');
  }
  form = {.head = code_at,
          .extension_length = *extension_length,
          .consumed = static_cast<std::size_t>(std::min<std::uint64_t>(body_end, record.size()))};
  return Outcome::kRewritten;
}

// Writes the rewritten record to `out` from `record`, which may be the same text at or
// after `out`: what the record's head moves over has been read already.
void PlaceRecord(std::string_view record, const RecordForm& form, std::string_view rendered, char* out) {
  std::memmove(out, record.data(), form.head);
  WriteLowerHex(form.extension_length, {out + kTrailerLengthAt, 4});
  std::memcpy(out + form.head, rendered.data(), rendered.size());
  // The field counts what was written, so it agrees with the body whatever the
  // parameters rendered; an odd extension's last character is the half byte it drops.
  // The body could only outgrow the field's 32 bits in a text of gigabytes.
  const std::size_t rewritten_body = (form.head + rendered.size() - kHeadEnd) / 2;
  WriteLowerHex(static_cast<std::uint32_t>(rewritten_body), {out + kBodyLengthAt, 8});
}

}  // namespace

int DecodeInvoiceRecords(std::uint8_t type, const InvoiceTypeParameters& parameters,
                         std::string& text) {
  // A stored invoice's trailer outweighs what rendering its codes adds, so the records
  // are rewritten over the text itself, behind the ones still to be read: a reply of a
  // hundred thousand records then costs no second buffer to fault in and give back.
  // Should a record's rewritten form overtake the reading, the text is set apart whole,
  // without a copy, and the records from there on are appended to a new one with room
  // for the rest as it stands.
  std::string set_apart;
  bool in_place = true;
  std::size_t written = 0;
  std::size_t read = 0;
  std::string rendered;
  Outcome outcome = Outcome::kRewritten;
  for (;;) {
    std::string_view unread = std::string_view(in_place ? text : set_apart).substr(read);
    if (unread.empty()) break;
    RecordForm form;
    outcome = DecodeRecord(type, parameters, unread, rendered, form);
    if (outcome != Outcome::kRewritten) break;
    const std::size_t length = form.head + rendered.size();
    if (in_place && written + length > read + form.consumed) {
      set_apart = std::move(text);
      text.reserve(written + length + (set_apart.size() - read - form.consumed));
      text.assign(set_apart, 0, written);
      unread = std::string_view(set_apart).substr(read);
      in_place = false;
    }
    if (!in_place) text.resize(written + length);
    PlaceRecord(unread, form, rendered, text.data() + written);
    written += length;
    read += form.consumed;
  }
  // The text that decoding stopped at follows the rewritten records as it was.
  if (in_place) {
    text.erase(written, read - written);
  } else {
    text.resize(written);
    text.append(set_apart, read);
  }
  return outcome == Outcome::kIncomplete ? kIncompleteInvoiceRecord : 0;
}

}  // namespace ovix
