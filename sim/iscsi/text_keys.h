// The key=value pairs of login and text PDUs, each ended by a zero byte.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace ovix::sim::iscsi {

using TextKeys = std::vector<std::pair<std::string, std::string>>;

// Nothing when a pair has no '=' or the last one is not ended.
std::optional<TextKeys> ParseTextKeys(ByteView data);
Bytes EncodeTextKeys(const TextKeys& keys);

}  // namespace ovix::sim::iscsi
