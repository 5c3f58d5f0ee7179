// What command handlers read and write of a token's persistent state, in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/invoice_type.h"
#include "crypto/sm4.h"
#include "state/database.h"

namespace ovix::sim::token {

bool IsProvisioned(Database& database, const std::string& disk);
// Every provisioned token's disk number, in order.
std::vector<std::string> ProvisionedDisks(Database& database);
bool HasApplication(Database& database, const std::string& disk, int application);

// A provisioned token always has all nine keys; a missing one is a broken state file.
Key LoadKey(Database& database, const std::string& disk, std::string_view key_id);
void StoreKey(Database& database, const std::string& disk, std::string_view key_id, const Key& key);

// The token's clock in seconds: the host's clock plus the token's offset, held within
// the seconds a clock record shows.
std::int64_t TokenClock(Database& database, const std::string& disk);
void SetTokenClock(Database& database, const std::string& disk, std::int64_t seconds);

// The six identity bytes: the 12 disk digits, packed.
Bytes Identity(std::string_view disk);

// The type selected last: like the library's own selection, it outlives the session.
std::optional<std::uint8_t> SelectedTypeOf(Database& database, const std::string& disk);
void SelectType(Database& database, const std::string& disk, std::optional<std::uint8_t> type);

// The installed record of `type`, or nothing.
std::optional<Bytes> LoadTypeRecord(Database& database, const std::string& disk, std::uint8_t type);
std::optional<TypeParameters> LoadTypeParameters(Database& database, const std::string& disk, std::uint8_t type);

// The plain bytes of a cryptogram: nothing unless `data` is whole blocks (and not empty).
std::optional<Bytes> OpenCryptogram(const Key& key, ByteView data);
// What may follow a record inside an opened cryptogram: fewer than 16 bytes of 0x80.
bool IsPadding(ByteView rest);

}  // namespace ovix::sim::token
