// What the proxy prepares for a caller to hand to the token later: the nine key updates,
// management cryptograms, and the secure packages of management data and invoice types.
#include <memory>

#include "commands/proxy_families.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/hex.h"
#include "core/operation_arguments.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Far more than the 9 * 50 = 450 characters of a valid answer, so an answer of another length can
// still be received and then refused by KeyUpdateList.
constexpr std::size_t kKeyUpdatesCharacters = 2296;
// Shared by both package commands. The exports get only a pointer, so this fixed size has to hold
// the whole package with its terminator.
constexpr std::size_t kPackageCharacters = 6144;
constexpr std::size_t kKeyUpdates = 9;
// As the token takes a key update: the head 84 D4 <key identifier, 2 bytes> 14, the new
// key under the old one (16 bytes), and a MAC (4 bytes).
constexpr std::size_t kKeyUpdateCharacters = 50;

// One set of fields serves the four commands here, each with its own instance in a shared_ptr that
// its lambda keeps alive. A field that a command does not bind keeps its default.
struct PackageOptions {
  std::string disk;
  std::string random;
  // Optional text for key-updates, but for manage-package and type-package the required 16 random
  // bytes as 32 hex digits.
  std::string factor;
  int kind = 0;
  int first = 0;
  int second = 0;
  std::string data;
};

// The proxy's nine results come as one text: each is checked for the token's shape and
// shown with the key that it renews.
Value KeyUpdateList(const std::string& issued) {
  // The whole text must be exactly 9 * 50 = 450 hex digits, so a short or long answer gives an
  // error and no partial list. This also guarantees that each substr below yields a full update.
  if (issued.size() != kKeyUpdates * kKeyUpdateCharacters || !IsHex(issued)) {
    throw ToolError("the proxy gave " + std::to_string(issued.size()) +
                    " characters of key updates, not nine of 50 hex digits each",
                    ExitStatus::kProxy);
  }
  Value updates = Value::List();
  for (std::size_t index = 0; index < kKeyUpdates; ++index) {
    // The update at index 2 is the 50 characters from position 100. Turning it into bytes and back
    // gives the letters one case, so that a head sent as 84d4 also matches 84D4 below.
    const std::string update =
        ToHex(FromHex(issued.substr(index * kKeyUpdateCharacters, kKeyUpdateCharacters), "a key update"));
    // Characters 0 to 3 are the head, 4 to 7 the key identifier, 8 and 9 the length byte. Hex 14
    // is 20: the 16 bytes of the key and the 4 of the MAC. With the 5 bytes before them that makes
    // 25 bytes, or 50 characters.
    if (!update.starts_with("84D4") || update.compare(8, 2, "14") != 0) {
      throw ToolError("key update " + std::to_string(index + 1) +
                      " of the proxy does not begin with 84D4, a key identifier and 14",
                      ExitStatus::kProxy);
    }
    Value item = Value::Object();
    // An update that begins 84D4300314 is listed under key 3003. The "update" field keeps all 50
    // characters, head included, because that is the form the token takes.
    item.Set("key_id", update.substr(4, 4)).Set("update", update);
    updates.Append(item);
  }
  return updates;
}

// The data that a cryptogram or package carries: hex of whole bytes, not empty.
std::string PackageData(const std::string& data) {
  // Tested apart from the hex check so that missing data gets a message of its own.
  if (data.empty()) throw CommandLineError("no data given");
  return WholeBytesHex(data, "the data");
}

// Takes a C string, so the text ends at the first zero byte and the unused rest of the caller's
// buffer stays out of the report. `key` names the field: "cryptogram" or "package".
Value PackageReport(const std::string& disk, const std::string& key, const char* text) {
  Value report = Value::Object();
  report.Set("disk", disk).Set(key, text);
  return report;
}

// The range keeps the later cast to unsigned char exact. The value may be written in hex, as the
// examples do: 0x56 is 86.
void AddKindOption(CLI::App& command, int& kind) {
  command.add_option("--kind", kind, "the package's kind byte, 0 to 255")->check(CLI::Range(0, 255))->required();
}

void AddFactorOption(CLI::App& command, std::string& factor) {
  command.add_option("--factor", factor, "the token's last 16 random bytes, as 32 hex digits (ovix random 16)")
      ->option_text("HEX32")
      ->required();
}

void AddKeyUpdatesCommand(CLI::App& proxy, const Settings& settings) {
  auto options = std::make_shared<PackageOptions>();
  CLI::App* command = AddCommand(proxy, "key-updates", "have the proxy issue new keys for all nine of the token's",
                                 "ovix proxy key-updates --random 0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  command->add_option("--random", options->random, "the token's last 16 random bytes, as 32 hex digits")
      ->option_text("HEX32")
      ->required();
  command->add_option("--factor", options->factor, "a diversification factor")->option_text("TEXT");
  AddDiskOption(*command, options->disk);
  OnRun(command, settings, [&settings, options] {
    RequireProxy(settings);
    // Checked before the disk is looked up, so a malformed value is reported without going to the
    // token.
    std::string random = SixteenBytesHex(options->random, "--random");
    std::string factor = options->factor;
    std::string disk = DiskOrTokensDisk(settings, options->disk);
    char issued[kKeyUpdatesCharacters] = {};
    // All four arguments are character pointers, so the compiler would not notice a swap: the
    // order is disk, factor, random, then the buffer for the answer.
    Require(OX_NetIssueUpdateKey(disk.data(), factor.data(), random.data(), issued), "issuing key updates");
    Value report = Value::Object();
    // If one of the nine updates has the wrong shape, KeyUpdateList throws and nothing is
    // reported, not even the updates before it.
    report.Set("disk", disk).Set("updates", KeyUpdateList(issued));
    return report;
  });
}

void AddManageCryptogramCommand(CLI::App& proxy, const Settings& settings) {
  auto options = std::make_shared<PackageOptions>();
  CLI::App* command =
      AddCommand(proxy, "manage-cryptogram", "have the proxy make a cryptogram of management data (write mode 2)",
                 "ovix proxy manage-cryptogram 050003AABBCC");
  ReadsStandardInput(command->add_option("data", options->data, "the management record as hex"))->required();
  AddDiskOption(*command, options->disk);
  OnRun(command, settings, [&settings, options] {
    RequireProxy(settings);
    std::string data = PackageData(options->data);
    std::string disk = DiskOrTokensDisk(settings, options->disk);
    // Sized from the data, as the export is given no limit: the record 050003AABBCC has 12
    // characters and gets 2 * 12 + 64 = 88.
    std::string cryptogram(2 * data.size() + 64, '\0');
    Require(OX_NetGenerateManageMw(disk.data(), data.data(), cryptogram.data()), "making a management cryptogram");
    // c_str() rather than the string itself, because the string still has its full allocated
    // length and would bring its zero bytes along.
    return PackageReport(disk, "cryptogram", cryptogram.c_str());
  });
}

void AddManagePackageCommand(CLI::App& proxy, const Settings& settings) {
  auto options = std::make_shared<PackageOptions>();
  CLI::App* command =
      AddCommand(proxy, "manage-package", "have the proxy make a secure package of management data (write mode 0)",
                 "ovix proxy manage-package --kind 0x56 --factor 0F1E2D3C4B5A69788796A5B4C3D2E1F0 050003AABBCC");
  AddKindOption(*command, options->kind);
  AddFactorOption(*command, options->factor);
  ReadsStandardInput(command->add_option("data", options->data, "the management record as hex"))->required();
  AddDiskOption(*command, options->disk);
  OnRun(command, settings, [&settings, options] {
    RequireProxy(settings);
    std::string factor = SixteenBytesHex(options->factor, "--factor");
    std::string data = PackageData(options->data);
    std::string disk = DiskOrTokensDisk(settings, options->disk);
    char package[kPackageCharacters] = {};
    // Here the kind byte comes first and the factor last, after the data; the disk, data and
    // factor are all plain character pointers that could be swapped unnoticed.
    Require(OX_NetGenerateManageSafeMw(static_cast<unsigned char>(options->kind), disk.data(), data.data(),
                                       factor.data(), package),
            "making a management package");
    return PackageReport(disk, "package", package);
  });
}

void AddTypePackageCommand(CLI::App& proxy, const Settings& settings) {
  auto options = std::make_shared<PackageOptions>();
  CLI::App* command =
      AddCommand(proxy, "type-package", "have the proxy make a secure package that installs or removes an invoice type",
                 "ovix proxy type-package --first 40 --second 1 --kind 0x56 --factor 0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  command->add_option("--first", options->first, "the update's first byte: the invoice type")
      ->check(CLI::Range(0, 255))
      ->required();
  command
      ->add_option("--second", options->second,
                   "its second byte: 0 installs the type record given, any other updates without data")
      ->check(CLI::Range(0, 255))
      ->required();
  AddKindOption(*command, options->kind);
  AddFactorOption(*command, options->factor);
  // Not marked as required, because whether data is needed depends on --second. The lambda settles
  // that once both values are known.
  ReadsStandardInput(command->add_option("data", options->data, "the type record as hex (with --second 0 only)"));
  AddDiskOption(*command, options->disk);
  OnRun(command, settings, [&settings, options] {
    RequireProxy(settings);
    std::string factor = SixteenBytesHex(options->factor, "--factor");
    // Only a second byte of 0 carries a type record; each value from 1 to 255 makes a package
    // without data.
    const bool with_data = options->second == 0;
    // Data given with another second byte is refused rather than dropped, so that nobody believes
    // it went into the package.
    if (!with_data && !options->data.empty()) throw CommandLineError("with --second not 0 the package carries no data");
    // The library asks for a text even where it encrypts none.
    std::string data = with_data ? PackageData(options->data) : "00";
    std::string disk = DiskOrTokensDisk(settings, options->disk);
    char package[kPackageCharacters] = {};
    // The three bytes go in the order first, second, kind: the command's example passes 40, 1 and
    // 86. The parser has limited each to 0 to 255, so no cast changes a value.
    Require(OX_NetGenerateUpdateInvoTypeMw(
                static_cast<unsigned char>(options->first), static_cast<unsigned char>(options->second),
                static_cast<unsigned char>(options->kind), disk.data(), data.data(), factor.data(), package),
            "making an invoice type package");
    return PackageReport(disk, "package", package);
  });
}

}  // namespace

void AddProxyPackageCommands(CLI::App& proxy, const Settings& settings) {
  AddKeyUpdatesCommand(proxy, settings);
  AddManageCryptogramCommand(proxy, settings);
  AddManagePackageCommand(proxy, settings);
  AddTypePackageCommand(proxy, settings);
}

}  // namespace ovix::tool
