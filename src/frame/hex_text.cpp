#include "frame/hex_text.h"

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovix {
namespace {

constexpr std::array<std::uint8_t, 256> MakeNibbleValues() {
  std::array<std::uint8_t, 256> values{};
  for (unsigned code = 0; code < 256; ++code) {
    values[code] = static_cast<std::uint8_t>(code >= '0' && code <= '9' ? code - '0' : (code - 55) & 0x0F);
  }
  return values;
}

// Both digits of every byte, so that a byte takes one lookup and one two-byte store.
constexpr std::array<std::array<char, 2>, 256> MakeDigitPairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (unsigned byte = 0; byte < 256; ++byte) pairs[byte] = {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return pairs;
}

constexpr std::array<std::uint8_t, 256> kNibbleValues = MakeNibbleValues();
constexpr std::array<std::array<char, 2>, 256> kDigitPairs = MakeDigitPairs();

std::uint8_t NibbleValue(char digit) { return kNibbleValues[static_cast<unsigned char>(digit)]; }

// A long transfer's data crosses the interface as hex both ways, and with a lookup per
// character the hex was a fifth of its time. Where there is SSE2 (on every x86-64) whole
// blocks of sixteen bytes go through in a few instructions each; the block functions say
// how many bytes they did and the tables do the rest.
#if defined(__SSE2__)

constexpr std::size_t kBlock = 16;

// '0' + nibble, and 7 more to step over the punctuation between '9' and 'A'.
__m128i DigitsOf(__m128i nibbles) {
  const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), _mm_and_si128(letters, _mm_set1_epi8(7)));
}

std::size_t EncodeBlocks(std::span<const std::uint8_t> bytes, char* digits) {
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  std::size_t done = 0;
  for (; bytes.size() - done >= kBlock; done += kBlock, digits += 2 * kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + done));
    const __m128i high = DigitsOf(_mm_and_si128(_mm_srli_epi16(block, 4), low_nibbles));
    const __m128i low = DigitsOf(_mm_and_si128(block, low_nibbles));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + kBlock), _mm_unpackhi_epi8(high, low));
  }
  return done;
}

// The table's rule: (code - 55) & 0x0F, which for a decimal digit falls 7 short.
__m128i NibblesOf(__m128i characters) {
  const __m128i above_zero = _mm_sub_epi8(characters, _mm_set1_epi8('0'));
  const __m128i decimal = _mm_cmpeq_epi8(_mm_min_epu8(above_zero, _mm_set1_epi8(9)), above_zero);
  const __m128i letter_rule = _mm_sub_epi8(characters, _mm_set1_epi8(55));
  return _mm_and_si128(_mm_add_epi8(letter_rule, _mm_and_si128(decimal, _mm_set1_epi8(7))), _mm_set1_epi8(0x0F));
}

// A pair's two nibbles share a 16-bit lane, the high one in its low half.
__m128i JoinPairs(__m128i nibbles) {
  const __m128i joined = _mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8));
  return _mm_and_si128(joined, _mm_set1_epi16(0x00FF));
}

std::size_t DecodeBlocks(const char* digits, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  for (; bytes.size() - done >= kBlock; done += kBlock, digits += 2 * kBlock) {
    const __m128i first = NibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)));
    const __m128i second = NibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + kBlock)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data() + done),
                     _mm_packus_epi16(JoinPairs(first), JoinPairs(second)));
  }
  return done;
}

#else

std::size_t EncodeBlocks(std::span<const std::uint8_t>, char*) { return 0; }
std::size_t DecodeBlocks(const char*, std::span<std::uint8_t>) { return 0; }

#endif

}  // namespace

void HexToBytes(std::string_view digits, std::span<std::uint8_t> bytes) {
  const std::size_t whole = digits.size() / 2;
  for (std::size_t i = DecodeBlocks(digits.data(), bytes.first(whole)); i < whole; ++i) {
    bytes[i] = static_cast<std::uint8_t>(NibbleValue(digits[2 * i]) << 4 | NibbleValue(digits[2 * i + 1]));
  }
  if (digits.size() % 2 != 0) bytes[whole] = static_cast<std::uint8_t>(NibbleValue(digits.back()) << 4);
}

std::vector<std::uint8_t> HexToBytes(std::string_view digits) {
  std::vector<std::uint8_t> bytes((digits.size() + 1) / 2);
  HexToBytes(digits, bytes);
  return bytes;
}

std::uint64_t HexNumber(std::string_view digits) {
  std::uint64_t value = 0;
  for (char digit : digits) value = value << 4 | NibbleValue(digit);
  return value;
}

char* WriteHex(std::span<const std::uint8_t> bytes, char* digits) {
  const std::size_t done = EncodeBlocks(bytes, digits);
  digits += 2 * done;
  for (std::uint8_t byte : bytes.subspan(done)) {
    *digits++ = kDigitPairs[byte][0];
    *digits++ = kDigitPairs[byte][1];
  }
  return digits;
}

void AppendHex(std::span<const std::uint8_t> bytes, std::string& text) {
  const std::size_t start = text.size();
  text.resize(start + 2 * bytes.size());
  WriteHex(bytes, text.data() + start);
}

std::string BytesToHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendHex(bytes, text);
  return text;
}

}  // namespace ovix
