// Renewal of the token's keys through the proxy: one key, or with "0000" the whole list
// in its fixed order, delivered to the token in one exchange.
#pragma once

#include <string_view>

namespace ovix {

// Expects an open token and both texts present.
int UpdateKey(std::string_view key_id, std::string_view factor);

}  // namespace ovix
