// The token's management data, written in the four write modes and read back, and its
// two further answers: the last declaration date and the summary. Each function
// expects an open token and its arguments present; the exports check them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/command_set.h"

namespace ovix {

// Management data of at most 65536 bytes: 131072 digits in every mode.
inline constexpr std::size_t kMaxManageDataDigits = 131072;
// The data of OX_SendManageData: the bytes of the texts it uses, together.
inline constexpr std::size_t kMaxSentManageBytes = 8192;

// The stock reads: `code` offering `offered` bytes; `hex` gets what the token sent, and
// only when it accepted.
int ReadAsHex(Command code, std::uint8_t p1, std::size_t offered, std::string& hex);

// An unknown mode is -3.
int WriteManageData(std::uint8_t mode, std::string_view text);

// Modes 0 and 2 send `first` alone; modes 1 and 3 have the proxy encrypt both texts and
// send their bytes one after the other. An unknown mode does nothing.
int SendManageData(std::uint8_t mode, std::string_view first, std::string_view second);

int ReadManageData(std::uint8_t selector, std::string& hex);

// 8 digits YYYYMMDD for kind 0, else 14 digits; what the token did not send reads as 0.
int ReadLastDeclareDate(std::uint8_t kind, std::string& digits);

int QuerySummary(std::string& hex);

}  // namespace ovix
