/*
 * Keeps a token's persistent state in database rows found by its disk number; nothing is cached
 * here, so a read sees what the last write left. A missing selection or type record comes back as
 * nullopt, while a missing key or a stored type record that fails validation throws StateError.
 * SetTokenClock and SelectType are plain updates, so the token's row must exist before they have
 * an effect. Identity, OpenCryptogram and IsPadding work on their arguments alone.
 */
#include "token/token_state.h"

#include <algorithm>
#include <ctime>

#include "common/packed_decimal.h"

namespace ovix::sim::token {

bool IsProvisioned(Database& database, const std::string& disk) {
  return database.Prepare("SELECT 1 FROM tokens WHERE disk = ?").Bind(disk).Step();
}

std::vector<std::string> ProvisionedDisks(Database& database) {
  std::vector<std::string> disks;
  Statement statement = database.Prepare("SELECT disk FROM tokens ORDER BY disk");
  while (statement.Step()) disks.push_back(statement.Text(0));
  return disks;
}

bool HasApplication(Database& database, const std::string& disk, int application) {
  return database.Prepare("SELECT 1 FROM applications WHERE disk = ? AND application = ?")
      .Bind(disk, application)
      .Step();
}

Key LoadKey(Database& database, const std::string& disk, std::string_view key_id) {
  Statement statement = database.Prepare("SELECT key FROM token_keys WHERE disk = ? AND key_id = ?");
  statement.Bind(disk, key_id);
  Bytes bytes = statement.Step() ? statement.Blob(0) : Bytes();
  // A missing row leaves `bytes` empty, so this one test catches both an absent key and one of the
  // wrong length before the copy into the fixed-size Key.
  if (bytes.size() != kBlockSize) throw StateError("token " + disk + " has no key " + std::string(key_id));
  Key key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Storing under a key id the disk already has replaces the old key instead of failing.
void StoreKey(Database& database, const std::string& disk, std::string_view key_id, const Key& key) {
  database.Run("INSERT INTO token_keys (disk, key_id, key) VALUES (?, ?, ?) "
               "ON CONFLICT (disk, key_id) DO UPDATE SET key = excluded.key",
               disk, key_id, key);
}

// A disk without a row gets offset 0, the host's own clock.
std::int64_t TokenClock(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT clock_offset FROM tokens WHERE disk = ?");
  statement.Bind(disk);
  // Within these bounds the sum cannot overflow, and what it gives is a time that a clock
  // record can show.
  std::int64_t offset = statement.Step() ? statement.Integer(0) : 0;
  offset = std::clamp(offset, -kLastClockRecordSecond, kLastClockRecordSecond);
  // The sum can still fall below zero: host second 1000 with offset -5000 gives -4000, which
  // becomes 0.
  return std::clamp(static_cast<std::int64_t>(std::time(nullptr)) + offset, std::int64_t{0}, kLastClockRecordSecond);
}

// Stores the distance to the host's clock, not the time itself, so the token's clock keeps
// running. Set to 4600 at host second 1000, it stores 3600, and ten seconds later TokenClock gives
// 4610.
void SetTokenClock(Database& database, const std::string& disk, std::int64_t seconds) {
  database.Run("UPDATE tokens SET clock_offset = ? WHERE disk = ?",
               seconds - static_cast<std::int64_t>(std::time(nullptr)), disk);
}

Bytes Identity(std::string_view disk) {
  Bytes identity;
  // The first digit of a pair goes into the high half: "12" becomes 0x12. Comparing `index + 1`
  // with the size drops an odd last digit and avoids the wrap that `size() - 1` would have on an
  // empty text.
  for (std::size_t index = 0; index + 1 < disk.size(); index += 2) {
    identity.push_back(static_cast<std::uint8_t>((disk[index] - '0') << 4 | (disk[index + 1] - '0')));
  }
  return identity;
}

std::optional<std::uint8_t> SelectedTypeOf(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT selected_type FROM tokens WHERE disk = ?");
  statement.Bind(disk);
  if (!statement.Step() || statement.IsNull(0)) return std::nullopt;
  return static_cast<std::uint8_t>(statement.Integer(0));
}

// An empty `type` writes NULL, which SelectedTypeOf reads back as no selection.
void SelectType(Database& database, const std::string& disk, std::optional<std::uint8_t> type) {
  if (type) {
    database.Run("UPDATE tokens SET selected_type = ? WHERE disk = ?", *type, disk);
  } else {
    database.Run("UPDATE tokens SET selected_type = NULL WHERE disk = ?", disk);
  }
}

std::optional<Bytes> LoadTypeRecord(Database& database, const std::string& disk, std::uint8_t type) {
  Statement statement = database.Prepare("SELECT record FROM invoice_types WHERE disk = ? AND type = ?");
  statement.Bind(disk, type);
  if (!statement.Step()) return std::nullopt;
  return statement.Blob(0);
}

std::optional<TypeParameters> LoadTypeParameters(Database& database, const std::string& disk, std::uint8_t type) {
  std::optional<Bytes> record = LoadTypeRecord(database, disk, type);
  if (!record) return std::nullopt;
  // Every size the commands build with comes from here, so the record must still be one
  // the token would install.
  std::optional<TypeParameters> parameters = ValidateTypeRecord(type, *record);
  if (!parameters) {
    throw StateError("corrupt state: token " + disk + " has a broken record of type " + std::to_string(type));
  }
  return parameters;
}

std::optional<Bytes> OpenCryptogram(const Key& key, ByteView data) {
  // Zero is a multiple of the block size too, so empty data needs a test of its own; 20 bytes fail
  // the second one.
  if (data.empty() || data.size() % kBlockSize != 0) return std::nullopt;
  return Decrypt(key, data);
}

// An empty rest passes, as when a record fills its last block exactly. A 20-byte record in 32
// bytes leaves 12 bytes to check; a whole block of 0x80 is refused.
bool IsPadding(ByteView rest) {
  return rest.size() < kBlockSize && std::all_of(rest.begin(), rest.end(), [](std::uint8_t byte) { return byte == 0x80; });
}

}  // namespace ovix::sim::token
