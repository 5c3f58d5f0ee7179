/*
 * Keeps the upload information and the stock entries of a disk as two columns of its row in the
 * tokens table. StockEntriesOf cuts the entries out of decrypted data, and StockOf later walks the
 * stored bytes in the same five-byte steps. The setters only update, so without a row for the disk
 * they store nothing.
 */
#include "token/commands/upload_and_stock_store.h"

#include <array>

#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kStockEntryLength = 5;

// The query must have one placeholder, for the disk, and give the wanted column first. A disk
// without a row gives empty bytes.
Bytes Column(Database& database, const std::string& disk, std::string_view sql) {
  Statement statement = database.Prepare(sql);
  statement.Bind(disk);
  return statement.Step() ? statement.Blob(0) : Bytes();
}

}  // namespace

Bytes UploadInformation(Database& database, const std::string& disk) {
  return Column(database, disk, "SELECT upload_info FROM tokens WHERE disk = ?");
}

void SetUploadInformation(Database& database, const std::string& disk, ByteView information) {
  database.Run("UPDATE tokens SET upload_info = ? WHERE disk = ?", information, disk);
}

std::optional<Bytes> StockEntriesOf(ByteView plain) {
  // Padding bytes could pass for an entry of type 0x80, so the entries end where the
  // shortest reading leaves nothing but padding.
  for (std::size_t count = 1; count * kStockEntryLength <= plain.size(); ++count) {
    std::size_t length = count * kStockEntryLength;
    if (!IsPadding(plain.subspan(length))) continue;
    std::array<bool, 256> seen{};
    for (std::size_t at = 0; at < length; at += kStockEntryLength) {
      // StockOf stops at the first match, so a second entry for the same type would never be seen.
      if (seen[plain[at]]) return std::nullopt;
      seen[plain[at]] = true;
    }
    return Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return std::nullopt;
}

Bytes StockEntries(Database& database, const std::string& disk) {
  return Column(database, disk, "SELECT stock_info FROM tokens WHERE disk = ?");
}

void SetStockEntries(Database& database, const std::string& disk, ByteView entries) {
  database.Run("UPDATE tokens SET stock_info = ? WHERE disk = ?", entries, disk);
}

std::uint32_t StockOf(Database& database, const std::string& disk, std::uint8_t type) {
  Bytes entries = StockEntries(database, disk);
  // The bound leaves out an incomplete entry at the end, and empty bytes skip the loop and give 0.
  for (std::size_t at = 0; at + kStockEntryLength <= entries.size(); at += kStockEntryLength) {
    if (entries[at] == type) return static_cast<std::uint32_t>(ReadBigEndian(entries, at + 1, 4));
  }
  return 0;
}

}  // namespace ovix::sim::token
