// What the token is told of the invoices uploaded and of the stock of blank invoices.
#include <memory>

#include "commands/stock_families.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/operation_arguments.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Tells the token what has been uploaded and how many blank invoices are in stock. Both commands
// check their hex and any need for the proxy before opening a session, and make one library call
// at the end. Upload does more in between: it selects the type if one is given, measures a plain
// range against that type's key length, and presents the PIN last. Stock instead follows the write
// modes shared with the other protected writes.
constexpr int kPlainUpload = 0;
constexpr int kUploadRange = 1;
constexpr int kEncryptedUploadRange = 64;
// A range is two invoice keys, then the upload time (7 bytes) and its result (1 byte).
constexpr std::size_t kRangeTailCharacters = 16;
constexpr std::size_t kMaxStockText = 8192;

// Used by both commands: upload binds the kind and the type, stock binds the mode, and both bind
// the text.
struct WriteOptions {
  int kind = 0;
  int mode = 0;
  int type = kNoType;
  std::string text;
};

// The library measures a range by the type selected in this run, and by none when no
// type was.
void CheckUploadRange(const std::string& text, std::size_t key_bytes) {
  // Two keys at two digits per byte make 4 * key_bytes. With 10-byte keys that is 40 + 16 = 56
  // digits, the length of the example; with no type selected just the 16 remain.
  const std::size_t expected = 4 * key_bytes + kRangeTailCharacters;
  if (text.size() != expected) {
    throw CommandLineError("an upload range has " + std::to_string(expected) + " hex digits" +
                    (key_bytes == 0 ? " before a type is selected (give --type)" : " for this type") + ", not " +
                    std::to_string(text.size()));
  }
}

Value Upload(const Settings& settings, const WriteOptions& options) {
  const std::string text = WholeBytesHex(options.text, "the upload text");
  if (options.kind == kEncryptedUploadRange) RequireProxy(settings);
  // Read before the session is opened, so a problem in getting the PIN arises while the token is
  // still untouched.
  Pin pin = ReadSessionPin(settings);
  TokenSession token(settings);
  // The selection matters beyond the length it returns, since the library itself measures a range
  // by the selected type. That is why it is made for every kind that comes with --type.
  const std::size_t key_bytes =
      options.type == kNoType ? 0 : static_cast<std::size_t>(token.SelectType(options.type).KeyLength());
  // Kind 0 is free data and has no fixed length, and kind 64 is not measured here either.
  if (options.kind == kUploadRange) CheckUploadRange(text, key_bytes);
  // Comes after the range check, so a range of the wrong length is refused before the PIN is
  // presented, and before the write that follows it.
  token.CheckPin(pin);
  Require(OX_UpdateUploadInfo(options.kind, text.c_str()), "writing upload information");
  Value report = Value::Object();
  report.Set("upload", "written").Set("kind", options.kind);
  return report;
}

}  // namespace

void AddUploadStockCommands(CLI::App& app, const Settings& settings) {
  auto upload_options = std::make_shared<WriteOptions>();
  CLI::App* upload =
      AddCommand(app, "upload", "tell the token what was uploaded: any data, or a range of invoices that was",
                 "ovix upload --kind 0 0102030405\n"
                 "  ovix upload --kind 1 --type 4 12345678901200000001123456789012000000012026122218000000");
  upload
      ->add_option("--kind", upload_options->kind,
                   "0 any data as hex, 1 a range of invoices (from key, to key, upload time, result) as hex, "
                   "64 the range encrypted by the proxy")
      ->check(CLI::IsMember({kPlainUpload, kUploadRange, kEncryptedUploadRange}))
      ->required();
  AddSelectTypeOption(*upload, upload_options->type, "as a range names its invoices");
  ReadsStandardInput(upload->add_option("text", upload_options->text, "the data or the range, as hex"))->required();
  // The shared pointer is captured by value, which keeps the options alive until the callback
  // runs.
  OnRun(upload, settings, [&settings, upload_options] { return Upload(settings, *upload_options); });

  auto stock_options = std::make_shared<WriteOptions>();
  CLI::App* stock = AddCommand(app, "stock", "write the stock of blank invoices: per type its number and count",
                               "ovix stock --mode 3 0400000064");
  AddWriteModeOption(*stock, stock_options->mode);
  ReadsStandardInput(stock
      ->add_option("text", stock_options->text,
                   "the entries, type (1 byte) and count (4) each (modes 1, 3), or the prepared text (0, 2), as hex"))
      ->required();
  OnRun(stock, settings, [&settings, stock_options] {
    // Concerns modes 1 and 3; in modes 0 and 2 the text is already prepared and no proxy is asked
    // for.
    RequireProxyForMode(settings, stock_options->mode);
    RequireAtMost(stock_options->text, kMaxStockText, "the stock text");
    const std::string text = WholeBytesHex(stock_options->text, "the stock text");
    TokenSession token(settings);
    // In modes 1 and 3 the text is a row of 5-byte entries: 0400000064 is type 4 with a count of
    // 100.
    Require(OX_UpdateStockInfo(stock_options->mode, text.c_str()), "writing the stock");
    Value report = Value::Object();
    report.Set("stock", "written").Set("mode", stock_options->mode);
    return report;
  });
}

}  // namespace ovix::tool
