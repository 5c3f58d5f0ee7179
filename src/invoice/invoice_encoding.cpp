#include "invoice/invoice_encoding.h"

#include <algorithm>
#include <array>
#include <cctype>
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

char CipherSymbol(char hex_digit) {
  return hex_digit < 'A' ? hex_digit : "*+<->/"[hex_digit - 'A'];
}

// The number in 32-bit limbs, most significant first.
std::vector<std::uint32_t> Limbs(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> limbs((bytes.size() + 3) / 4, 0);
  for (std::size_t from_end = 0; from_end < bytes.size(); ++from_end) {
    const std::uint32_t byte = bytes[bytes.size() - 1 - from_end];
    limbs[limbs.size() - 1 - from_end / 4] |= byte << 8 * (from_end % 4);
  }
  return limbs;
}

}  // namespace

void HexToText(std::string_view hex, std::string& text) {
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  text.append(bytes.begin(), std::ranges::find(bytes, 0));
}

// A code may be 255 bytes long and a query's reply may hold a million of them, so the
// number is divided nine digits at a time, by a constant the compiler turns into a
// multiplication, and only until the width is filled: the lowest digits come first.
std::string BytesToDecimal(std::span<const std::uint8_t> bytes, std::size_t width) {
  constexpr std::uint32_t kNineDigits = 1000000000;
  std::vector<std::uint32_t> limbs = Limbs(bytes);
  std::size_t first = 0;
  std::string reversed;
  for (;;) {
    while (first < limbs.size() && limbs[first] == 0) ++first;
    if (first == limbs.size() || (width > 0 && reversed.size() >= width)) break;
    std::uint64_t remainder = 0;
    for (std::size_t i = first; i < limbs.size(); ++i) {
      const std::uint64_t value = remainder << 32 | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(value / kNineDigits);
      remainder = value % kNineDigits;
    }
    for (int digit = 0; digit < 9; ++digit, remainder /= 10) {
      reversed.push_back(static_cast<char>('0' + remainder % 10));
    }
  }
  if (width > 0) {
    reversed.resize(width, '0');
  } else {
    reversed.erase(reversed.find_last_not_of('0') + 1);
    if (reversed.empty()) reversed = "0";
  }
  return {reversed.rbegin(), reversed.rend()};
}

bool FormatNumericCode(std::string_view lead, std::string_view code_hex, std::uint8_t units,
                       std::string& text) {
  if (units == 0) return false;
  text.append(lead.substr(0, 2));
  text.append(BytesToDecimal(HexToBytes(code_hex), 2 * std::size_t{units} - 2));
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
    std::ranges::copy(HexToBytes(hex), work.begin() + at);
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
  std::string lower = BytesToHex(std::span(work).first(crc_at));
  std::ranges::transform(lower, lower.begin(), [](char c) { return std::tolower(c); });
  const std::uint16_t crc = Crc16(TextBytes(lower));
  work[crc_at] = static_cast<std::uint8_t>(crc >> 8);
  work[crc_at + 1] = static_cast<std::uint8_t>(crc);

  const std::size_t start = text.size();
  AppendHex(std::span(work).first(block_length), text);
  std::transform(text.begin() + start, text.end(), text.begin() + start, CipherSymbol);
  return true;
}

}  // namespace ovix
