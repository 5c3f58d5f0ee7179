// The common data store: items named by 12-byte keys, written (36) and read (37, 38).
#include "token/commands/stock_and_invoice_commands.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kItemKeyLength = 12;
constexpr std::size_t kItemKeyAt = 2;  // block bytes 2 to 13 name the item to read
constexpr std::size_t kLargestItem = 1 << 20;
constexpr std::size_t kMostItems = 256;
// Reads of the store are long reads, started with P2 = 1.
constexpr std::uint8_t kLongReadStart = 1;

bool ItemExists(Database& database, const std::string& disk, ByteView key) {
  Statement statement = database.Prepare("SELECT 1 FROM common_data WHERE disk = ? AND item_key = ?");
  statement.Bind(disk, key);
  return statement.Step();
}

std::size_t ItemCount(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT count(*) FROM common_data WHERE disk = ?");
  statement.Bind(disk);
  return statement.Step() ? static_cast<std::size_t>(statement.Integer(0)) : 0;
}

}  // namespace

Answer WriteCommonData(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  if (command.data.size() < kItemKeyLength) return Answer::Refuse(kWrongLength);
  ByteView key = command.data.first(kItemKeyLength);
  ByteView content = command.data.subspan(kItemKeyLength);
  Database& database = context.database;
  const std::string& disk = context.session.disk;
  bool exists = ItemExists(database, disk, key);
  if (content.empty()) {
    if (!exists) return Answer::Refuse(kNotFound);
    database.Run("DELETE FROM common_data WHERE disk = ? AND item_key = ?", disk, key);
    return {};
  }
  if (content.size() > kLargestItem || (!exists && ItemCount(database, disk) >= kMostItems)) {
    return Answer::Refuse(kNoRoom);
  }
  database.Run(
      "INSERT INTO common_data (disk, item_key, content) VALUES (?, ?, ?) "
      "ON CONFLICT (disk, item_key) DO UPDATE SET content = excluded.content",
      disk, key, content);
  return {};
}

Answer ReadCommonDataIndex(TokenContext& context, const Command& command) {
  if (command.p1 != 0 || command.p2 != kLongReadStart) return Answer::Refuse(kWrongParameter);
  Statement statement =
      context.database.Prepare("SELECT item_key, length(content) FROM common_data WHERE disk = ? ORDER BY item_key");
  statement.Bind(context.session.disk);
  Bytes items;
  std::size_t count = 0;
  while (statement.Step()) {
    Append(items, statement.Blob(0));
    AppendBigEndian(items, static_cast<std::uint64_t>(statement.Integer(1)), 4);
    ++count;
  }
  Bytes index;
  AppendBigEndian(index, count, 2);
  Append(index, items);
  return Answer::LongReply(std::move(index));
}

Answer ReadCommonData(TokenContext& context, const Command& command) {
  if (command.p2 != kLongReadStart) return Answer::Refuse(kWrongParameter);
  ByteView key = ByteView(command.block).subspan(kItemKeyAt, kItemKeyLength);
  Statement statement = context.database.Prepare("SELECT content FROM common_data WHERE disk = ? AND item_key = ?");
  statement.Bind(context.session.disk, key);
  if (!statement.Step()) return Answer::Refuse(kNotFound);
  return Answer::LongReply(statement.Blob(0));
}

}  // namespace ovix::sim::token
