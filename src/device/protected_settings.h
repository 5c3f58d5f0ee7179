// The PIN unlock and the clock setting: changes of the token that the proxy authorises
// (or that the caller prepared), carried by the write modes. Each function expects an
// open token and its arguments present; the exports check them.
#pragma once

#include <cstdint>
#include <string_view>

namespace ovix {

int UnlockPin();

// Types 0 to 3 are write modes 0 to 3; in types 1 and 3 `text` is the 14 clock digits.
int SetClock(std::uint8_t type, std::string_view text);

}  // namespace ovix
