/*
 * Converts by repeated long division: the source digits are packed into words, and each pass over
 * them divides the whole number by the target base and yields one target digit, the lowest first.
 * The digits are then reversed and fitted to the width. Both bases are checked before the output
 * is touched.
 */
#include "frame/convert_base.h"

#include <vector>

namespace ovix {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// The number as words of five source digits each, most significant first, so that
// every division step stays within 32 bits for bases up to 36.
std::vector<std::uint32_t> PackDigits(std::string_view input, std::uint32_t base) {
  std::vector<std::uint32_t> digits;  // least significant first
  for (auto it = input.rbegin(); it != input.rend(); ++it) {
    int value = DigitValue(*it);
    if (value >= 0 && static_cast<std::uint32_t>(value) < base) digits.push_back(value);
  }
  if (digits.empty()) return {};
  // The six decimal digits "123456" give 6 / 5 + 1 = 2 words, 1 and 23456; a multiple of five
  // digits leaves a leading zero word, which the division skips.
  std::vector<std::uint32_t> words(digits.size() / 5 + 1, 0);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::uint32_t scale = 1;
    for (std::size_t k = 0; k < i % 5; ++k) scale *= base;
    words[words.size() - 1 - i / 5] += digits[i] * scale;
  }
  return words;
}

}  // namespace

int ConvertBase(std::string_view input, std::uint8_t source_base, std::string& output,
                std::uint8_t target_base, std::size_t width) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (source_base == 0 || source_base > 36) return -1;
  if (target_base < 2 || target_base > 36) return -2;
  // Cleared before the input is read, so the input must not be a view of the output's own text.
  output.clear();

  std::size_t first = input.find_first_not_of('0');
  if (first == std::string_view::npos) {
    output.assign(width, '0');
    return 0;
  }
  std::uint32_t word_base = 1;
  for (int k = 0; k < 5; ++k) word_base *= source_base;
  std::vector<std::uint32_t> words = PackDigits(input.substr(first), source_base);
  if (words.empty()) return 0;

  std::string reversed;
  // For "1F" from base 16 to 10 the only word is 31: the passes leave the remainders 1 and 3,
  // which reversed read "31".
  for (std::size_t start = 0; start < words.size();) {
    if (words[start] == 0) {
      ++start;
      continue;
    }
    std::uint64_t remainder = 0;
    for (std::size_t i = start; i < words.size(); ++i) {
      std::uint64_t value = remainder * word_base + words[i];
      words[i] = static_cast<std::uint32_t>(value / target_base);
      remainder = value % target_base;
    }
    reversed.push_back(kAlphabet[remainder]);
  }
  output.assign(reversed.rbegin(), reversed.rend());
  if (width > 0 && output.size() > width) output.erase(0, 1);
  if (output.size() < width) output.insert(0, width - output.size(), '0');
  return 0;
}

}  // namespace ovix
