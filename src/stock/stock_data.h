// Upload and stock information, and the token's deletion of data. Each function expects
// an open token and its text present; the exports check them.
#pragma once

#include <cstdint>
#include <string_view>

namespace ovix {

// The deletion that is a data package alone: it carries no text.
inline constexpr std::uint8_t kDeleteByPackage = 1;

// Mode 0: `text` is a secure command the caller prepared, as hex; kDeleteByPackage: a
// package over no data, run as a secure command.
int DeleteData(std::uint8_t mode, std::string_view text);

// Kind 0: `text` is the data as hex; 1: the same, as long as the selected invoice type's
// keys ask; 0x40: `text` encrypted by the proxy. The kind is the command's P1.
int UpdateUploadInfo(std::uint8_t kind, std::string_view text);

// Write modes 0 to 3 (security/write_modes.h) with the stock command.
int UpdateStockInfo(std::uint8_t mode, std::string_view text);

}  // namespace ovix
