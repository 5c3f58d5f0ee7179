// Management data: read by selector, written in the protected write modes, and the
// declaration that sends it with the date the token keeps of it.
#include <memory>

#include "core/operation_arguments.h"
#include "commands/stock_families.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/hex.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Room for 131072 hex digits, which are 65536 bytes, and the closing zero.
constexpr std::size_t kContentCharacters = 131073;
// This limit and the next count hex digits, not bytes: 16384 digits are 8192 bytes, the same
// amount that kMaxDeclarationBytes states in bytes.
constexpr std::size_t kMaxManageText = 131072;
constexpr std::size_t kMaxDeclarationText = 16384;
// Modes 1 and 3 encrypt both texts into one buffer of this many bytes.
constexpr std::size_t kMaxDeclarationBytes = 8192;
constexpr int kTypeRecordSelector = 0xC0;

// One struct for read, write, declare and declare-date, each of which binds only the fields it
// needs in an instance of its own. A type left at kNoType means that no type is to be selected.
struct ManageOptions {
  std::string selector;
  int type = kNoType;
  int mode = 0;
  int kind = 0;
  std::string text;
  std::string second_text;
};

// The buffer holds the longer form, the 14 characters of YYYYMMDDhhmmss, and a closing zero. It
// needs an open session, which the callers hold, and the return copies the text out of the local
// array.
std::string DeclareDate(int kind) {
  char date[15] = {};
  Require(OX_ReadLastDeclareDate(kind, date), "reading the last declaration date");
  return date;
}

// The selector is parsed before the session opens, so a bad one fails early. A type is selected
// only when one was given, and it has to be selected before the read, as selector 0xC0 answers for
// the selected type.
Value ReadReport(const Settings& settings, const ManageOptions& options) {
  const int selector = ByteNumber(options.selector, "the selector");
  TokenSession token(settings);
  if (options.type != kNoType) token.SelectType(options.type);
  std::string content(kContentCharacters, '\0');
  Require(OX_ReadManageData(selector, content.data()), "reading management data " + std::to_string(selector));
  // Cuts the buffer at the first zero, leaving just the digits of the answer; an empty answer
  // leaves an empty string and a length of 0.
  content.resize(content.find('\0'));
  Value report = Value::Object();
  report.Set("selector", selector).Set("content", content).Set("length", static_cast<std::int64_t>(content.size() / 2));
  // The type number comes from the record's own first byte, not from --type: content starting with
  // 04 is parsed as type 4. Empty content has no such byte and gets no type_sizes.
  if (selector == kTypeRecordSelector && !content.empty()) {
    report.Set("type_sizes", ParseTypeRecord(static_cast<int>(HexNumber(content, 0, 1)), content).Report());
  }
  return report;
}

// Modes 0 and 2 send the first text as it is prepared; 1 and 3 encrypt both.
void CheckDeclarationTexts(int mode, const std::string& first, const std::string& second) {
  // A second text is refused in these modes instead of being dropped silently, so the user learns
  // that it would not be sent.
  if (mode == 0 || mode == 2) {
    if (!second.empty()) throw CommandLineError("modes 0 and 2 send one prepared text: the second has no place");
    RequireAtMost(first, kMaxDeclarationText, "the declaration text");
    return;
  }
  // Both texts arrive as whole bytes of hex, so half the digits is the byte count. The limit holds
  // for the sum: 10000 and 8000 digits are 5000 + 4000 = 9000 bytes and are refused, though either
  // text alone would fit.
  const std::size_t bytes = first.size() / 2 + second.size() / 2;
  if (bytes > kMaxDeclarationBytes) {
    throw CommandLineError("the two declaration texts have " + std::to_string(bytes) + " bytes, more than the " +
                    std::to_string(kMaxDeclarationBytes) + " that modes 1 and 3 take together");
  }
}

}  // namespace

void AddManageCommands(CLI::App& app, const Settings& settings) {
  CLI::App* manage = AddCommand(app, "manage", "read or write the token's management data, and declare",
                                "ovix manage read 0xC0 --type 4");
  manage->require_subcommand(1);

  auto read_options = std::make_shared<ManageOptions>();
  CLI::App* read =
      AddCommand(*manage, "read", "show the management data of a selector (0xC0: the selected type's record)",
                 "ovix manage read 0x05\n  ovix manage read 0xC0 --type 4 --json");
  ReadsStandardInput(read->add_option("selector", read_options->selector, "0 to 255, decimal or 0x hex"))->required();
  // Left out, the type stays kNoType and ReadReport selects nothing.
  AddSelectTypeOption(*read, read_options->type, "for 0xC0");
  OnRun(read, settings, [&settings, read_options] { return ReadReport(settings, *read_options); });

  auto write_options = std::make_shared<ManageOptions>();
  CLI::App* write = AddCommand(*manage, "write", "write a management record: selector (1), length (2), content",
                               "ovix manage write --mode 3 050003AABBCC");
  AddWriteModeOption(*write, write_options->mode);
  ReadsStandardInput(write->add_option("text", write_options->text, "the record (modes 1, 3) or the prepared text (0, 2), as hex"))
      ->required();
  OnRun(write, settings, [&settings, write_options] {
    // The proxy, the length and the hex form are all checked before the session opens, so wrong
    // arguments end the run with nothing written. The length is tested on the text as it was
    // given.
    RequireProxyForMode(settings, write_options->mode);
    RequireAtMost(write_options->text, kMaxManageText, "the management text");
    const std::string text = WholeBytesHex(write_options->text, "the management text");
    TokenSession token(settings);
    Require(OX_WriteManageData(write_options->mode, text.c_str()), "writing management data");
    Value report = Value::Object();
    report.Set("management_data", "written").Set("mode", write_options->mode);
    return report;
  });

  auto declare_options = std::make_shared<ManageOptions>();
  CLI::App* declare =
      AddCommand(*manage, "declare", "declare: send management records and have the token keep the date",
                 "ovix manage declare --mode 3 060001DD 070001EE");
  AddWriteModeOption(*declare, declare_options->mode);
  ReadsStandardInput(declare->add_option("first", declare_options->text, "the records (modes 1, 3) or the prepared text (0, 2), as hex"))
      ->required();
  ReadsStandardInput(declare->add_option("second", declare_options->second_text, "more records, encrypted apart (modes 1, 3 only)"));
  OnRun(declare, settings, [&settings, declare_options] {
    RequireProxyForMode(settings, declare_options->mode);
    const std::string first = WholeBytesHex(declare_options->text, "the first declaration text");
    // An omitted second text is simply empty here and reaches the export as an empty string.
    const std::string second = WholeBytesHex(declare_options->second_text, "the second declaration text");
    // Has to follow the two conversions, since it works out byte counts by halving the digits.
    CheckDeclarationTexts(declare_options->mode, first, second);
    TokenSession token(settings);
    Require(OX_SendManageData(declare_options->mode, first.c_str(), second.c_str()), "declaring");
    Value report = Value::Object();
    // Kind 1 asks for the full time, not just the day. It is read in the same session, after the
    // sending has succeeded, so it is the token's own record of the declaration.
    report.Set("declaration", "sent").Set("mode", declare_options->mode).Set("declared_at", DeclareDate(1));
    return report;
  });

  auto date_options = std::make_shared<ManageOptions>();
  CLI::App* date =
      AddCommand(*manage, "declare-date", "show the last declaration date", "ovix manage declare-date --kind 1");
  // Without the option kind stays 0 and only the day is shown, while declare reports the time.
  date->add_option("--kind", date_options->kind, "0 the date (YYYYMMDD), any other the time (YYYYMMDDhhmmss)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  OnRun(date, settings, [&settings, date_options] {
    TokenSession token(settings);
    Value report = Value::Object();
    report.Set("declared_at", DeclareDate(date_options->kind));
    return report;
  });
}

}  // namespace ovix::tool
