// The token's store of common data: items named by 12-byte keys, and the index of the
// store. Each function expects an open token and its text present; the exports check
// them.
#pragma once

#include <cstddef>
#include <string_view>

namespace ovix {

// The 24 hex digits of an item's key.
inline constexpr std::size_t kCommonDataKeyDigits = 24;

// `text` is the key as hex followed by the item's characters, taken as they are; a text
// shorter than the key is -3.
int WriteCommonData(std::string_view text);

// The reads write their result into `out`, which has room for it, and only once the
// whole of it has come, so that a failed read leaves `out` as it was.

// The whole index as hex.
int ReadCommonDataIndex(char* out);

// The item named by `key` (exactly 24 hex digits, else -3) as text: its bytes up to the
// first zero byte.
int ReadCommonData(std::string_view key, char* out);

}  // namespace ovix
