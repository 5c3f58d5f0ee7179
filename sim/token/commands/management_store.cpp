/*
 * Keeps management items as rows keyed by disk and selector, and the declaration time as hex text
 * in the token's own row. Storing empty content removes the row, so an absent item and an empty
 * one read alike, and the index gets no entry of length zero from such a store.
 */
#include "token/commands/management_store.h"

namespace ovix::sim::token {

Bytes ManagementContent(Database& database, const std::string& disk, std::uint8_t selector) {
  Statement statement = database.Prepare("SELECT content FROM management_data WHERE disk = ? AND selector = ?");
  statement.Bind(disk, selector);
  return statement.Step() ? statement.Blob(0) : Bytes();
}

void StoreManagementContent(Database& database, const std::string& disk, std::uint8_t selector, ByteView content) {
  if (content.empty()) {
    database.Run("DELETE FROM management_data WHERE disk = ? AND selector = ?", disk, selector);
    return;
  }
  database.Run(
      "INSERT INTO management_data (disk, selector, content) VALUES (?, ?, ?) "
      "ON CONFLICT (disk, selector) DO UPDATE SET content = excluded.content",
      disk, selector, content);
}

// Three bytes per item, the length high byte first: selector 5 with 300 bytes of content gives 05
// 01 2C.
Bytes ManagementIndex(Database& database, const std::string& disk) {
  Statement statement =
      database.Prepare("SELECT selector, length(content) FROM management_data WHERE disk = ? ORDER BY selector");
  statement.Bind(disk);
  Bytes index;
  while (statement.Step()) {
    index.push_back(static_cast<std::uint8_t>(statement.Integer(0)));
    AppendBigEndian(index, static_cast<std::uint64_t>(statement.Integer(1)), 2);
  }
  return index;
}

Bytes DeclarationTime(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT declared_at FROM tokens WHERE disk = ?");
  statement.Bind(disk);
  // A missing token row, text that is not hex and a value of other than 7 bytes all end in the
  // same StateError.
  std::optional<Bytes> time = statement.Step() ? FromHex(statement.Text(0)) : std::nullopt;
  if (!time || time->size() != 7) throw StateError("token " + disk + " has no declaration time");
  return *time;
}

void SetDeclarationTime(Database& database, const std::string& disk, ByteView clock_record) {
  database.Run("UPDATE tokens SET declared_at = ? WHERE disk = ?", ToHex(clock_record), disk);
}

}  // namespace ovix::sim::token
