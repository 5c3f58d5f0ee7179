// Making out one invoice: the record goes to the token, and the token's result comes
// back with its codes rendered as the invoice shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

// Expects an open token and the record present. `out` gets the numeric code text, the
// cipher text and the key parts with the issue time, as the selected type has them.
int MakeoutInvo(std::uint8_t kind, std::string_view record_hex, std::string& out);

}  // namespace ovix
