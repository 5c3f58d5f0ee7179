// Voiding an invoice and having the token sign data. Each function expects an open
// token and its text present; the exports check them.
#pragma once

#include <cstdint>
#include <string_view>

namespace ovix {

// `request` is 2 x (the selected type's key length) + 60 hex digits.
int BlankoutInvo(std::string_view request);

// Mode 0: `text` is the data as hex; 1: an invoice key as hex, then free text that the
// request frames with its length.
int SignInvo(std::uint8_t mode, std::string_view text);

}  // namespace ovix
