// Invoice queries: the request a mode carries, the token's reply in one long read, and
// stored invoices decoded into the text the invoice shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

// Expects an open token and the request present.
int QueryInvo(std::uint8_t mode, std::string_view request_hex, std::uint8_t qualifier, std::string& text);

}  // namespace ovix
