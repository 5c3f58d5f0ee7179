/*
 * Holds the text rules for scan codes and for the fields sent with them. CheckHym works alone on a
 * copy of the code: normalise, split off the last four characters, compare checksums. The other
 * functions are steps for building a proxy request or decoding its answer, and depend only on
 * their arguments.
 */
#include "proxy/scan_codes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "frame/crc16.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"

namespace ovix {
namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDecimalDigits(std::string_view text) { return std::ranges::all_of(text, IsDecimalDigit); }

std::size_t ScanCodeLength(std::uint8_t kind) {
  switch (kind) {
    case 4:
    case 7:
    case 26:
    case 28:
      return 112;
    case 5:
      return 190;
    default:
      return 0;
  }
}

// Callers have already checked for digits and pass at most four, so the conversion can neither
// fail nor overflow.
unsigned DecimalValue(std::string_view digits) {
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

// Run this once per code. 'J' (0x4A) becomes 'a' (0x61), and a second pass would turn that 'a'
// into '1'.
void NormalizeScanCode(std::span<char> code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (char& c : code) {
    if (!IsDecimalDigit(c)) c = kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
}

int CheckHym(std::uint8_t kind, std::string_view code) {
  std::size_t length = ScanCodeLength(kind);
  if (length == 0 || code.size() != length) return kBadArgument;
  // The caller's code stays as scanned; the longest kind fits on the stack.
  std::array<char, 190> normalised;
  std::ranges::copy(code, normalised.begin());
  NormalizeScanCode({normalised.data(), length});

  std::size_t body = length - 4;
  std::uint16_t checksum = 0;
  // Normalised, the last four characters are hex digits.
  std::from_chars(normalised.data() + body, normalised.data() + length, checksum, 16);
  return Crc16(TextBytes({normalised.data(), body})) == checksum ? kOk : kScanCodeMismatch;
}

// An odd-length "abc" is read as "0abc", giving the bytes 0a and bc.
std::vector<std::uint8_t> HexToBytesLeftPad(std::string_view text) {
  if (text.size() % 2 == 0) return HexToBytes(text);
  return HexToBytes("0" + std::string(text));
}

std::string BytesToLowerHex(std::span<const std::uint8_t> bytes) {
  std::string hex = BytesToHex(bytes);
  for (char& c : hex) {
    // Relies on BytesToHex writing upper-case letters; the digits sort below 'A' and stay as they
    // are.
    if (c >= 'A') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

std::string PlainBlock(std::string_view plain) {
  // Twenty characters are 10 bytes, so the fill is 5: "05", the text and five "80" make 32
  // characters, or 16 bytes.
  auto fill = static_cast<std::uint8_t>(15 - plain.size() / 2 % 16);
  std::string block = BytesToLowerHex(std::array{fill});
  block += plain;
  for (std::uint8_t i = 0; i < fill; ++i) block += "80";
  return block;
}

void UnmaskRestoredCode(std::vector<std::uint8_t>& bytes) {
  // The first 16 bytes are never changed, so they serve as the mask throughout: byte 35 is
  // combined with byte 3. Shorter input stays as it is.
  for (std::size_t i = 16; i < bytes.size(); ++i) bytes[i] ^= bytes[i % 16];
}

bool IsDiskNumber(std::string_view text) { return text.size() == 12 && AllDecimalDigits(text); }

bool IsInvoiceDate(std::string_view text) {
  if (text.size() != 8 || !AllDecimalDigits(text)) return false;
  unsigned year = DecimalValue(text.substr(0, 4));
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                   std::chrono::month(DecimalValue(text.substr(4, 2))),
                                   std::chrono::day(DecimalValue(text.substr(6, 2)))};
  // The calendar type accepts a year 0, hence the separate test. ok() rejects days such as
  // 20230229 but takes 20240229.
  return year >= 1 && date.ok();
}

bool IsTaxpayerId(std::string_view text) {
  return text.size() <= 20 && std::ranges::all_of(text, [](char c) {
           auto byte = static_cast<unsigned char>(c);
           return byte >= 0x20 && byte <= 0x7F;
         });
}

}  // namespace ovix
