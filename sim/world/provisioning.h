// Making a token: disk number, PIN, keys, invoice types with their sections, clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/invoice_type.h"
#include "crypto/sm4.h"
#include "state/state_store.h"

namespace ovix::sim {

inline constexpr int kPinTries = 3;
// The token's calendar runs eight hours ahead of UTC, as the service's does.
inline constexpr std::int64_t kTokenZoneOffset = 8 * 3600;

struct ProvisionOptions {
  std::optional<std::string> disk;  // 12 digits
  std::optional<std::string> pin;   // 1 to 8 printable characters
  std::uint32_t numbers = 1000;     // per section
  std::map<std::string, Key> keys;  // key id -> key, instead of random ones
};

struct ProvisionedType {
  std::uint8_t type = 0;
  TypeParameters parameters;
  Bytes code;
  Bytes first_number;
  std::uint32_t count = 0;
};

struct ProvisionedToken {
  std::string disk;
  std::string pin;
  std::vector<int> applications;
  std::string clock;  // YYYYMMDDhhmmss
  std::vector<ProvisionedType> types;
};

// Throws StateError for a disk number that is taken.
ProvisionedToken Provision(StateStore& store, const ProvisionOptions& options);
// One line of JSON, without the keys.
std::string ToJson(const ProvisionedToken& token);

}  // namespace ovix::sim
