// The token's store of common data: items of text named by 12-byte keys, and their index.
#include <memory>

#include "core/large_reply.h"
#include "commands/stock_families.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/hex.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// What the exports say their out texts can reach.
constexpr std::size_t kIndexCharacters = 1310982145;
constexpr std::size_t kItemCharacters = 655491073;
// These sizes count bytes, while the texts hold two hex digits for each byte, so the code doubles
// them when it works on text: a key takes 24 digits. HexNumber takes its offset in digits but its
// width in bytes.
constexpr std::size_t kKeyBytes = 12;
constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kLengthBytes = 4;

// Shared by read, write and delete; only write binds content. Each command keeps its own instance
// in a shared_ptr, since the parser fills it and the run reads it after AddCommonDataCommands has
// returned.
struct ItemOptions {
  std::string key;
  std::string content;
};

// Refuses a key of the wrong length or with other characters before it can reach the token. Going
// through bytes and back gives the digits in ToHex's spelling, whichever case was typed.
std::string ItemKey(const std::string& key) {
  if (key.size() != 2 * kKeyBytes || !IsHex(key)) {
    throw CommandLineError("an item key has 24 hex digits, not \"" + key + "\"");
  }
  return ToHex(FromHex(key, "the item key"));
}

// A count, then each item's key and content length; an index of any other shape is
// shown as it came.
Value IndexReport(const std::string& hex) {
  // The raw hex is set first, so the early return below still has something to show.
  Value report = Value::Object();
  report.Set("hex", hex);
  const std::size_t count = HexNumber(hex, 0, kCountBytes);
  const std::size_t entry = 2 * (kKeyBytes + kLengthBytes);
  // The length has to match the count exactly: a count of 2 needs 4 + 2 * 32 = 68 digits. That
  // keeps the offsets in the loop inside the text. A count of 0 with nothing after it passes and
  // gives an empty list.
  if (hex.size() < 2 * kCountBytes || hex.size() != 2 * kCountBytes + count * entry) return report;
  Value items = Value::List();
  for (std::size_t at = 2 * kCountBytes; at < hex.size(); at += entry) {
    Value item = Value::Object();
    // For the first entry at is 4: the key is digits 4 to 27 and the length digits 28 to 35, so
    // 00000005 there reads as 5.
    item.Set("key", hex.substr(at, 2 * kKeyBytes))
        .Set("length", static_cast<std::int64_t>(HexNumber(hex, at + 2 * kKeyBytes, kLengthBytes)));
    items.Append(item);
  }
  report.Set("count", static_cast<std::int64_t>(count)).Set("items", items);
  return report;
}

// An item's key followed by its content; no content deletes the item.
void WriteItem(const std::string& key, const std::string& content, const std::string& what) {
  // No separator stands between key and content; the fixed 24 digits of the key mark where the
  // content starts. Callers pass a key that ItemKey has already checked.
  Require(OX_WriteCommonData((key + content).c_str()), what + " item " + key);
}

}  // namespace

// The run callbacks hold settings by reference, so the caller's object has to live until the
// chosen command has run.
void AddCommonDataCommands(CLI::App& app, const Settings& settings) {
  CLI::App* common = AddCommand(app, "common", "read, write or delete the token's common data items",
                                "ovix common read 0102030405060708090A0B0C");
  common->require_subcommand(1);

  CLI::App* index =
      AddCommand(*common, "index", "list the common data items: key and content length", "ovix common index --json");
  // The index goes through IndexReport, which decides whether it can be split into items or is
  // shown only as hex.
  OnRun(index, settings, [&settings] {
    TokenSession token(settings);
    LargeReply index_hex(kIndexCharacters);
    Require(OX_ReadCommonDataIndex(index_hex.data()), "reading the common data index");
    return IndexReport(index_hex.Text());
  });

  auto read_options = std::make_shared<ItemOptions>();
  CLI::App* read = AddCommand(*common, "read", "show a common data item's text (its bytes up to the first zero byte)",
                              "ovix common read 0102030405060708090A0B0C");
  ReadsStandardInput(read->add_option("key", read_options->key, "the item's key, 24 hex digits"))->required();
  OnRun(read, settings, [&settings, read_options] {
    // The key is checked before the session opens, so a mistyped one fails without involving the
    // token.
    const std::string key = ItemKey(read_options->key);
    TokenSession token(settings);
    LargeReply content(kItemCharacters);
    Require(OX_ReadCommonData(key.c_str(), content.data()), "reading common data item " + key);
    const std::string text = content.Text();
    Value report = Value::Object();
    // The length counts the bytes of the text as the token gave it, not characters: a Chinese
    // character in GBK counts as two.
    report.Set("key", key).Set("content", Value::Gbk(text)).Set("length", static_cast<std::int64_t>(text.size()));
    return report;
  });

  auto write_options = std::make_shared<ItemOptions>();
  CLI::App* write = AddCommand(*common, "write", "store a common data item: its content is sent as the text it is",
                               "ovix common write 0102030405060708090A0B0C 'hello'");
  ReadsStandardInput(write->add_option("key", write_options->key, "the item's key, 24 hex digits"))->required();
  ReadsStandardInput(write->add_option("content", write_options->content, "the item's text"))->required();
  OnRun(write, settings, [&settings, write_options] {
    const std::string key = ItemKey(write_options->key);
    // The token takes empty content as a deletion, which deserves its own command.
    if (write_options->content.empty()) throw CommandLineError("no content: to delete the item use 'ovix common delete'");
    TokenSession token(settings);
    WriteItem(key, write_options->content, "writing common data");
    Value report = Value::Object();
    // The length is that of the content given on the command line; nothing is read back from the
    // token.
    report.Set("key", key)
        .Set("length", static_cast<std::int64_t>(write_options->content.size()))
        .Set("item", "stored");
    return report;
  });

  auto delete_options = std::make_shared<ItemOptions>();
  CLI::App* remove =
      AddCommand(*common, "delete", "delete a common data item", "ovix common delete 0102030405060708090A0B0C");
  ReadsStandardInput(remove->add_option("key", delete_options->key, "the item's key, 24 hex digits"))->required();
  OnRun(remove, settings, [&settings, delete_options] {
    const std::string key = ItemKey(delete_options->key);
    TokenSession token(settings);
    // The empty content is what turns this write into a deletion: the export then gets the 24 key
    // digits alone.
    WriteItem(key, "", "deleting common data");
    Value report = Value::Object();
    report.Set("key", key).Set("item", "deleted");
    return report;
  });
}

}  // namespace ovix::tool
