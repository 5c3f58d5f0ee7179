#include "invoice/invoice_encoding.h"

#include <algorithm>
#include <array>
#include <vector>

#include "frame/ascii.h"
#include "frame/crc16.h"
#include "frame/hex_text.h"
#include "invoice/nibble_check.h"

namespace ovix {
namespace {

// Lead byte, three header bytes, the type byte and the two CRC bytes.
constexpr std::size_t kFixedCipherBytes = 7;

std::uint8_t HexTextCheck(std::span<const std::uint8_t> bytes) {
  return NibbleCheck(TextBytes(BytesToHex(bytes)));
}

std::uint8_t FieldCheck(std::span<const std::uint8_t> field) {
  return NibbleCheck(field.first(std::ranges::find(field, 0) - field.begin()));
}

// Room for `size` values, on the stack up to `kInline` (the longest a code or a block
// can be, so every case in practice) and on the heap beyond: a query's reply renders a
// code per record, and an allocation each was a good part of its decoding.
template <typename T, std::size_t kInline>
class Scratch {
 public:
  explicit Scratch(std::size_t size) : size_(size) {
    if (size > kInline) heap_.resize(size);
  }

  std::span<T> values() { return size_ <= kInline ? std::span(inline_).first(size_) : std::span(heap_); }

 private:
  std::size_t size_;
  std::array<T, kInline> inline_;
  std::vector<T> heap_;
};

constexpr std::size_t kLongestCode = 255;

// The number in 32-bit limbs, most significant first.
void FillLimbs(std::span<const std::uint8_t> bytes, std::span<std::uint32_t> limbs) {
  std::ranges::fill(limbs, 0);
  for (std::size_t from_end = 0; from_end < bytes.size(); ++from_end) {
    const std::uint32_t byte = bytes[bytes.size() - 1 - from_end];
    limbs[limbs.size() - 1 - from_end / 4] |= byte << 8 * (from_end % 4);
  }
}

// Divides the number nine digits at a time, by a constant the compiler turns into a
// multiplication, and writes the digits backwards from `end`, the lowest first, until
// the number is used up or `begin` is reached. The limbs end up zero or partly divided.
// Returns where the digits begin.
char* WriteDecimalBackwards(std::span<std::uint32_t> limbs, char* begin, char* end) {
  constexpr std::uint32_t kNineDigits = 1000000000;
  std::size_t first = 0;
  for (;;) {
    while (first < limbs.size() && limbs[first] == 0) ++first;
    if (first == limbs.size() || end == begin) return end;
    std::uint64_t remainder = 0;
    for (std::size_t i = first; i < limbs.size(); ++i) {
      const std::uint64_t value = remainder << 32 | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(value / kNineDigits);
      remainder = value % kNineDigits;
    }
    for (int digit = 0; digit < 9 && end != begin; ++digit, remainder /= 10) {
      *--end = static_cast<char>('0' + remainder % 10);
    }
  }
}

// Two characters of `alphabet` per byte, high nibble first.
void WriteNibbles(std::span<const std::uint8_t> bytes, const char (&alphabet)[17], char* out) {
  for (std::uint8_t byte : bytes) {
    *out++ = alphabet[byte >> 4];
    *out++ = alphabet[byte & 0x0F];
  }
}

}  // namespace

void HexToText(std::string_view hex, std::string& text) {
  const std::size_t start = text.size();
  text.resize(start + (hex.size() + 1) / 2);
  const std::span bytes(reinterpret_cast<std::uint8_t*>(text.data()) + start, text.size() - start);
  HexToBytes(hex, bytes);
  text.resize(start + static_cast<std::size_t>(std::ranges::find(bytes, 0) - bytes.begin()));
}

// A code may be 255 bytes long and a query's reply may hold a million of them, so the
// digits go straight into the text, and only as many as the width asks for.
void AppendDecimal(std::span<const std::uint8_t> bytes, std::size_t width, std::string& text) {
  Scratch<std::uint32_t, (kLongestCode + 3) / 4> scratch((bytes.size() + 3) / 4);
  const std::span<std::uint32_t> limbs = scratch.values();
  FillLimbs(bytes, limbs);
  const std::size_t start = text.size();
  // A number of n bytes is less than 10 to the 2.41 n.
  const std::size_t room = width > 0 ? width : bytes.size() * 241 / 100 + 1;
  text.resize(start + room, '0');
  char* const begin = text.data() + start;
  const char* const digits = WriteDecimalBackwards(limbs, begin, begin + room);
  if (width == 0) {
    const std::string_view written(digits, static_cast<std::size_t>(begin + room - digits));
    const std::size_t leading_zeros = std::min(written.find_first_not_of('0'), written.size());
    const std::size_t kept = std::max<std::size_t>(written.size() - leading_zeros, 1);
    text.erase(start, room - kept);
  }
}

bool FormatNumericCode(std::string_view lead, std::string_view code_hex, std::uint8_t units,
                       std::string& text) {
  if (units == 0) return false;
  text.append(lead.substr(0, 2));
  Scratch<std::uint8_t, kLongestCode> code((code_hex.size() + 1) / 2);
  HexToBytes(code_hex, code.values());
  AppendDecimal(code.values(), 2 * std::size_t{units} - 2, text);
  return true;
}

std::string CheckDigits(std::span<const std::uint8_t> issue_date,
                        std::span<const std::uint8_t> identity,
                        std::span<const std::uint8_t> short_field,
                        std::span<const std::uint8_t> long_field) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[HexTextCheck(issue_date)], kDigits[HexTextCheck(identity)],
          kDigits[FieldCheck(short_field)], kDigits[FieldCheck(long_field)]};
}

std::string CipherHeader(std::uint8_t kind, std::string_view check_digits) {
  std::string header{static_cast<char>(0x30 + kind), '1'};
  header.append(check_digits);
  return header;
}

bool BuildCipherText(std::uint8_t type, std::string_view lead, std::string_view source_hex,
                     std::string_view header, std::uint8_t block_length, std::string& text) {
  const std::size_t source_length = source_hex.size() / 2;
  if (block_length < source_length + kFixedCipherBytes) return false;

  // Twice the longest block, so that every pair a filler sums lies inside the zeros.
  std::array<std::uint8_t, 2 * 255> work{};
  auto place = [&work](std::size_t at, std::string_view hex) {
    HexToBytes(hex, std::span(work).subspan(at));
  };
  place(0, lead.substr(0, 2));
  place(1, source_hex.substr(0, 2 * source_length));
  place(source_length + 1, header.substr(0, 6));
  work[source_length + 4] = static_cast<std::uint8_t>(type - 1);
  // Pairs from position 1 on; those that reach fillers not yet placed read zeros.
  const std::size_t crc_at = block_length - 2u;
  for (std::size_t at = source_length + 5, pair = 1; at < crc_at; ++at, pair += 2) {
    work[at] = static_cast<std::uint8_t>(work[pair] + work[pair + 1]);
  }
  std::array<char, 2 * 255> lower_hex;
  WriteNibbles(std::span(work).first(crc_at), "0123456789abcdef", lower_hex.data());
  const std::uint16_t crc = Crc16(TextBytes({lower_hex.data(), 2 * crc_at}));
  work[crc_at] = static_cast<std::uint8_t>(crc >> 8);
  work[crc_at + 1] = static_cast<std::uint8_t>(crc);

  // The block's upper-case hex with the letters A to F drawn as punctuation.
  const std::size_t start = text.size();
  text.resize(start + 2 * std::size_t{block_length});
  WriteNibbles(std::span(work).first(block_length), "0123456789*+<->/", text.data() + start);
  return true;
}

}  // namespace ovix
