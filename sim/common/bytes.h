// Byte strings, hex text and big-endian numbers, as the simulator's two sides use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::sim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Upper-case hex, two digits per byte.
std::string ToHex(ByteView bytes);
// Strict: an even number of hex digits in either case, nothing else.
std::optional<Bytes> FromHex(std::string_view text);

inline void Append(Bytes& to, ByteView bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

inline void AppendBigEndian(Bytes& to, std::uint64_t value, std::size_t width) {
  for (std::size_t index = width; index-- > 0;) to.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

// The caller has checked that `width` bytes are there.
inline std::uint64_t ReadBigEndian(ByteView bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < width; ++index) value = value << 8 | bytes[offset + index];
  return value;
}

}  // namespace ovix::sim
