// Scan codes and the texts checked before they go to the proxy all arrive from outside:
// whatever the bytes, these must neither crash nor break what callers rely on.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "invoice/nibble_check.h"
#include "proxy/scan_codes.h"

namespace {

using namespace ovix;

using fuzz::Require;

// Plain comparisons give the same answer for bytes above 0x7F, where std::isdigit on a negative
// char would be undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Right just for 0-9 and a-f, so callers check the alphabet first.
unsigned HexValue(char c) { return IsDigit(c) ? c - '0' : c - 'a' + 10; }

// A digit stands for itself and any other byte becomes its low four bits as a lower-case hex
// digit. Letters are thus not read as hex: 'A' (0x41) turns into '1', while '/' (0x2F) turns into
// 'f'.
void CheckNormalisation(std::string_view input) {
  std::string code(input);
  NormalizeScanCode(code);
  Require(code.size() == input.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    Require(IsDigit(code[i]) || (code[i] >= 'a' && code[i] <= 'f'));
    unsigned expected = IsDigit(input[i]) ? input[i] - '0' : static_cast<unsigned char>(input[i]) & 0x0F;
    Require(HexValue(code[i]) == expected);
  }
}

// The result must be -3 exactly when the kind is unknown or the length is not the kind's own. An
// unknown kind has length 0 here, which keeps an empty code from passing as the right length.
void CheckClosingChecksum(std::uint8_t kind, std::string_view code) {
  int result = CheckHym(kind, code);
  Require(result == -3 || result == 0 || result == kScanCodeMismatch);
  std::size_t length = kind == 5 ? 190 : (kind == 4 || kind == 7 || kind == 26 || kind == 28) ? 112 : 0;
  Require((result == -3) == (length == 0 || code.size() != length));
  if (result != 0) return;
  // Any one changed digit must be noticed.
  std::string changed(code);
  // Result 0 implies 112 or 190 characters, so the middle one exists. Flipping its lowest bit
  // turns '0' into '1'.
  changed[code.size() / 2] ^= 0x01;
  Require(CheckHym(kind, changed) == kScanCodeMismatch);
}

// Size and round trip must hold for any text, but the digits are compared only when the input is
// all hex. An odd length gains a leading zero: "ABC" becomes the bytes 0A BC and comes back as
// "0abc".
void CheckHexRoundTrip(std::string_view input) {
  std::vector<std::uint8_t> bytes = HexToBytesLeftPad(input);
  Require(bytes.size() == (input.size() + 1) / 2);
  std::string hex = BytesToLowerHex(bytes);
  Require(hex.size() == 2 * bytes.size());
  Require(HexToBytesLeftPad(hex) == bytes);
  bool all_hex = std::ranges::all_of(input, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (all_hex) {
    std::string lower(input.size() % 2, '0');
    for (char c : input) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Require(hex == lower);
  }
}

void CheckPlainBlock(std::string_view plain) {
  std::string block = PlainBlock(plain);
  // The block is a two-digit fill count, the text, then that many "80" pairs. With 14 digits, 7
  // bytes, the fill is 8 and the block has 2 + 14 + 16 = 32 digits; with 32 digits the fill is 15
  // and the block has 64.
  std::size_t fill = 15 - plain.size() / 2 % 16;
  Require(block.size() == 2 + plain.size() + 2 * fill);
  Require(HexToBytesLeftPad(block.substr(0, 2)) == std::vector<std::uint8_t>{static_cast<std::uint8_t>(fill)});
  Require(block.compare(2, plain.size(), plain) == 0);
  for (std::size_t i = 2 + plain.size(); i < block.size(); i += 2) Require(block.compare(i, 2, "80") == 0);
  // An odd digit count leaves half a byte over, so the whole-block rule holds for even counts
  // only.
  if (plain.size() % 2 == 0) Require(block.size() % 32 == 0);
}

void CheckUnmasking(std::string_view input) {
  const std::vector<std::uint8_t> original(input.begin(), input.end());
  std::vector<std::uint8_t> bytes = original;
  UnmaskRestoredCode(bytes);
  Require(bytes.size() == original.size());
  // An input shorter than 16 bytes must come back unchanged; the minimum also keeps the comparison
  // inside it.
  Require(std::equal(bytes.begin(), bytes.begin() + std::min<std::size_t>(16, bytes.size()), original.begin()));
  // The mask is the first block, which unmasking leaves alone: twice is none.
  UnmaskRestoredCode(bytes);
  Require(bytes == original);
}

void CheckArguments(std::string_view input) {
  Require(NibbleCheck(TextBytes(input)) < 16);
  bool digits = std::ranges::all_of(input, IsDigit);
  Require(IsDiskNumber(input) == (input.size() == 12 && digits));
  // Checked one way only: what is accepted must look like a date, but a refusal proves nothing.
  // Requiring eight digits first keeps std::stoi from throwing; "20261222" gives month 12 and day
  // 22.
  if (IsInvoiceDate(input)) {
    Require(input.size() == 8 && digits);
    int month = std::stoi(std::string(input.substr(4, 2)));
    int day = std::stoi(std::string(input.substr(6, 2)));
    Require(month >= 1 && month <= 12 && day >= 1 && day <= 31);
  }
  if (IsTaxpayerId(input)) Require(input.size() <= 20);
}

}  // namespace

// All checks see the same bytes. For the checksum the first byte is the kind and the rest the
// code, so an empty input has to skip that check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckNormalisation(input);
  if (!input.empty()) CheckClosingChecksum(data[0], input.substr(1));
  CheckHexRoundTrip(input);
  CheckPlainBlock(input);
  CheckUnmasking(input);
  CheckArguments(input);
  return 0;
}
