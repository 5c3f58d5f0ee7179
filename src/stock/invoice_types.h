// The token's invoice types: updating one in the four write modes, reading what the
// token knows of them, and selecting the one whose sizes the invoicing operations use.
// Each function expects an open token and its arguments present; the exports check them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// Type data of at most 65536 bytes: 131072 digits in modes 0 and 2.
inline constexpr std::size_t kMaxTypeDataDigits = 131072;

// `first` and `second` go into bytes 2 and 3 of the update command's block and bytes 1
// and 2 of its package header. A non-zero `second` means an update without data: modes
// 0 and 2 refuse it, modes 1 and 3 then ask the proxy for nothing. An unknown mode does
// nothing.
int UpdateInvoType(std::uint8_t mode, std::uint8_t first, std::uint8_t second, std::string_view text);

int QueryInvoType(std::string& hex);

// `record_hex` gets the type record whenever the token sent one, a malformed one too;
// the selection state changes as far as the exchanges got.
int SelectInvoType(std::uint8_t type, std::optional<std::string>& record_hex);

}  // namespace ovix
