/*
 * Writes a sample make-out record as commented hex that ReadRecordFile accepts. The record is
 * first filled in as bytes: zeros, two texts and the type. A table of spans then cuts it into
 * fields, each printed as a '#' line followed by its hex. The descriptions quote the texts as cut,
 * so they agree with the bytes below them.
 */
#include "invoicing/record_template.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/hex.h"

namespace ovix::tool {
namespace {

// The bytes that the library reads; the rest of the record is the token's.
constexpr std::size_t kRecordLength = 140;
constexpr std::size_t kShortTextAt = 20;
constexpr std::size_t kShortTextLength = 12;
constexpr std::size_t kLongTextAt = 32;
constexpr std::size_t kLongTextLength = 20;
constexpr std::size_t kLeadByteAt = 124;
constexpr std::size_t kLibrarysBytesAt = 138;

// Half-open: `to` is the first byte after the field, so that one field's end is the next one's
// start.
struct Span {
  std::size_t from;
  std::size_t to;
  std::string comment;
};

// The printed range includes its last byte: 20 to 32 reads "bytes 20-31", and 124 to 125 reads
// "byte 124".
std::string Bytes(const Span& span) {
  return span.to - span.from == 1 ? "byte " + std::to_string(span.from)
                                  : "bytes " + std::to_string(span.from) + "-" + std::to_string(span.to - 1);
}

}  // namespace

std::string RecordTemplate(int type, const std::string& short_text, const std::string& long_text) {
  std::vector<std::uint8_t> record(kRecordLength, 0);
  // A longer text is cut so that it cannot run into the next field. One that fills its field has
  // no zero byte after it.
  const std::size_t short_length = std::min(short_text.size(), kShortTextLength);
  const std::size_t long_length = std::min(long_text.size(), kLongTextLength);
  std::copy_n(short_text.begin(), short_length, record.begin() + kShortTextAt);
  std::copy_n(long_text.begin(), long_length, record.begin() + kLongTextAt);
  record[kLeadByteAt] = static_cast<std::uint8_t>(type);
  // The spans must follow each other without gap or overlap from 0 to kRecordLength: they meet at
  // 20, 32, 52, 124, 125 and 138. A gap would drop bytes from the output and shift all that
  // follow.
  const Span spans[] = {
      {0, kShortTextAt, "the token's: zero here"},
      {kShortTextAt, kLongTextAt,
       "fill in: a text of up to 12 bytes, ended by a zero byte when shorter; here \"" +
           short_text.substr(0, short_length) + "\""},
      {kLongTextAt, kLongTextAt + kLongTextLength,
       "fill in: a text of up to 20 bytes, the same way; here \"" + long_text.substr(0, long_length) + "\""},
      {kLongTextAt + kLongTextLength, kLeadByteAt, "the token's: zero here"},
      {kLeadByteAt, kLeadByteAt + 1, "fill in: the lead byte that begins the numeric code and the cipher text; here the type"},
      {kLeadByteAt + 1, kLibrarysBytesAt, "the token's: zero here"},
      {kLibrarysBytesAt, kRecordLength, "set by the library before the record is sent, whatever they hold"},
  };
  std::string text = "# A make-out record of invoice type " + std::to_string(type) +
                     ", for: ovix issue --type " + std::to_string(type) +
                     " FILE\n"
                     "# Hex, two digits a byte, 140 bytes or more; blanks, line ends and #-comments are free.\n";
  for (const Span& span : spans) {
    text += "# " + Bytes(span) + ": " + span.comment + "\n" +
            ToHex(std::vector<std::uint8_t>(record.begin() + static_cast<std::ptrdiff_t>(span.from),
                                            record.begin() + static_cast<std::ptrdiff_t>(span.to))) +
            "\n";
  }
  return text;
}

}  // namespace ovix::tool
