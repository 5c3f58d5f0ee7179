// Opening and closing the token, the PIN, random bytes, the clock and the status
// word. Each function expects its arguments present; the exports check them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

inline constexpr std::size_t kMaxPinLength = 8;
// The diversification factors of proxy requests: 16 random bytes from the token.
inline constexpr std::uint8_t kRandomFactorBytes = 16;

// Opens the token and its application; `reply_hex` gets the open reply.
int OpenApp(std::uint8_t application, std::string& reply_hex);
int CloseApp();

int CheckPin(std::string_view pin);
int ModifyPin(std::string_view old_pin, std::string_view new_pin);

// `count` random bytes as hex; bytes the token did not deliver read as 00.
int GetRand(std::uint8_t count, std::string& hex);
// The clock as 14 digits YYYYMMDDhhmmss.
int GetClock(std::string& digits);
// The status word as 16 binary digits, bit 15 first.
int GetCurStatus(std::string& bits);

}  // namespace ovix
