/*
 * Converts between zero-terminated key=value text and a vector of pairs, which keeps their order
 * and any repeated keys.
 */
#include "iscsi/text_keys.h"

namespace ovix::sim::iscsi {

std::optional<TextKeys> ParseTextKeys(ByteView data) {
  TextKeys keys;
  std::string_view text = AsText(data);
  while (!text.empty()) {
    std::size_t end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view pair = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Some initiators pad with extra zero bytes.
    if (pair.empty()) continue;
    // The first '=' splits the pair, so a value may be empty or hold further ones: "A=b=c" gives
    // "A" and "b=c". An empty key is refused.
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    keys.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
  }
  return keys;
}

Bytes EncodeTextKeys(const TextKeys& keys) {
  Bytes data;
  for (const auto& [key, value] : keys) {
    Append(data, AsBytes(key));
    data.push_back('=');
    Append(data, AsBytes(value));
    data.push_back(0);
  }
  return data;
}

}  // namespace ovix::sim::iscsi
