/*
 * C entry points for digests and text conversions: each refuses a null output pointer, lets the
 * conversion helpers do the work and writes into the caller's buffer. No buffer size is checked,
 * so the caller must provide room for the longest result, its final zero included.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frame/export_support.h"
#include "frame/hex_text.h"
#include "ovixbase.h"
#include "security/md5.h"
#include "security/text_conversions.h"

using namespace ovix;

namespace {

std::optional<std::string> Md5(int mode, const char* text) {
  // Only the low byte of mode counts, so 256 selects the text digest just as 0 does. An empty text
  // is refused below, while an empty file still gets a digest.
  if (static_cast<std::uint8_t>(mode) != 0) return Md5OfUpperCasedFile(text);
  if (*text == '\0') return std::nullopt;
  return Md5OfUpperCased(text);
}

}  // namespace

extern "C" {

// These need no token and no proxy, so a failure inside one (memory, the digest) must
// not replace the last error a caller may still want to read.

int OX_MD5(int mode, const char* text, char* out) {
  return Contained(kFailed, [&] {
    if (text == nullptr || out == nullptr) return kBadArgument;
    std::optional<std::string> digest = Md5(mode, text);
    if (!digest) return kBadArgument;
    WriteText(out, *digest);
    return kOk;
  });
}

int OX_Asc2Hex(const char* text, unsigned int width, char* out) {
  if (out == nullptr) return kBadArgument;
  // The width counts hex digits without the final zero, so out needs width + 1 characters.
  WriteTextAsPaddedHex(TextOrEmpty(text), {out, width});
  out[width] = '\0';
  return static_cast<int>(width);
}

int OX_Hex2Asc(const char* hex, char* out) {
  return Contained(kFailed, [&] {
    if (out == nullptr) return kBadArgument;
    std::vector<std::uint8_t> bytes = HexToTrimmedBytes(TextOrEmpty(hex));
    std::copy(bytes.begin(), bytes.end(), out);
    out[bytes.size()] = '\0';
    // The result is the index of the last byte, not the count: "414220" loses its trailing blank,
    // leaves two bytes and returns 1.
    return static_cast<int>(bytes.size()) - 1;
  });
}

int OX_Int2Hex(const char* decimal, unsigned int width, char* out) {
  if (out == nullptr) return kBadArgument;
  // Sixteen hex digits hold any 64-bit value, so to_chars cannot run out of room here.
  char digits[16];
  auto written = std::to_chars(std::begin(digits), std::end(digits),
                               WrappingDecimalValue(TextOrEmpty(decimal)), 16);
  std::size_t count = static_cast<std::size_t>(written.ptr - digits);
  // The width is a minimum: 255 gives "00ff" for width 4 and still "ff" for width 1, since a
  // longer number is not cut.
  std::size_t padding = width > count ? width - count : 0;
  std::memset(out, '0', padding);
  WriteText(out + padding, {digits, count});
  return kOk;
}

char* OX_Hex2Int(const char* hex, char* out) {
  return Contained<char*>(nullptr, [&]() -> char* {
    if (out == nullptr) return nullptr;
    // The longest 64-bit value takes twenty decimal characters, so out needs 21 with the final
    // zero.
    auto written = std::to_chars(out, out + 20, HexNumber(TextOrEmpty(hex)));
    *written.ptr = '\0';
    return out;
  });
}

}  // extern "C"
