// The nine keys of a token and what each is for (sim/README.md, "Keys and cryptography").
#pragma once

#include <array>
#include <string_view>

namespace ovix::sim {

inline constexpr std::string_view kExternalAuthenticationKey0 = "3900";
inline constexpr std::string_view kExternalAuthenticationKey1 = "3901";
inline constexpr std::string_view kInternalAuthenticationKey = "1300";
inline constexpr std::string_view kUnlockKey = "2353";
inline constexpr std::string_view kProcessKey = "3600";
inline constexpr std::string_view kManagementKey = "3000";
inline constexpr std::string_view kInvoiceCodeKey = "3001";
inline constexpr std::string_view kTokenEncryptionKey = "3002";
inline constexpr std::string_view kClockKey = "3003";

// In the order in which a whole-list key update renews them.
inline constexpr std::array<std::string_view, 9> kKeyIds = {"3900", "3901", "1300", "2353", "3600",
                                                             "3000", "3001", "3002", "3003"};

inline bool IsKeyId(std::string_view id) {
  for (std::string_view known : kKeyIds) {
    if (known == id) return true;
  }
  return false;
}

}  // namespace ovix::sim
