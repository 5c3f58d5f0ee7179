// Secure commands and key data that the caller prepared, and the token's pending
// result. Each function expects an open token and its arguments present.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/ovix_device.h"

namespace ovix {

inline constexpr std::size_t kInsideAuthDigits = 32;
// The token answers a challenge with one block as long as the challenge.
inline constexpr std::size_t kInsideAuthAnswerLength = kInsideAuthDigits / 2;
inline constexpr std::size_t kMaxClientKeyDigits = 512;

// The pending result (a long read) as hex; one longer than `max_length` bytes is
// refused with kStatusReplyCheckFailed.
int GetExeResult(std::size_t max_length, std::string& hex);
// The same, handed to `receive` part by part as the parts arrive.
int GetExeResult(std::size_t max_length, const OvixDevice::PartReceiver& receive);
int ClientExeSafeCmd(std::string_view command_hex);
// Sends the 16-byte challenge and fetches the token's answer.
int ClientGenerateInsideAuth(std::string_view random_hex, std::string& answer_hex);
int ClientUpdateKey(std::string_view key_data_hex);

// Has the proxy transform `package` for this token (with a fresh random factor) and sends
// the transformed package, as long as the one given, followed by `data` as one secure
// command with `p1`.
int ExeSafeCmd(std::span<const std::uint8_t> package, std::span<const std::uint8_t> data, std::uint8_t p1);

}  // namespace ovix
