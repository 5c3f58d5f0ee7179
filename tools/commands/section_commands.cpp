// Invoice sections: the stretches of invoice numbers that the token holds, listed,
// stored, and deleted while unused.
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

// Gives the token's invoice sections three subcommands, each with its own options object and a
// callback that runs after parsing. A callback that changes sections settles what it can from the
// command line first (proxy, length, whole bytes of hex), then opens a TokenSession and makes one
// library call, so those mistakes are reported without touching the token. Where a type is given
// it is selected in that same session before the call, because the library works from the current
// selection. Listing passes the raw hex reply to SectionsReport, which splits it up when the sizes
// of the selected type are known.
constexpr std::size_t kSectionsCharacters = 131073;
constexpr std::size_t kMaxSectionText = 16384;
constexpr std::size_t kMaxDeletionText = 8192;
// Counted in bytes, so each count takes 8 hex digits in the reply.
constexpr std::size_t kCountBytes = 4;

// Shared by the three subcommands, each of which binds only some of the fields; the rest keep
// these defaults. The type starts as kNoType so that a callback can tell a missing --type from a
// real number.
struct SectionOptions {
  int kind = 0;
  int type = kNoType;
  int mode = 0;
  int flag = 0;
  std::string text;
};

// Each section is its type, code (K1 bytes), first number (K2), count and used count; the
// list is made only when the reply is a whole number of sections of the type given.
Value SectionsReport(int kind, const std::string& hex, const TypeSizes* sizes) {
  // The raw hex goes in first, so every early return below still hands the caller the complete
  // reply.
  Value report = Value::Object();
  report.Set("kind", kind).Set("hex", hex);
  if (sizes == nullptr) return report;
  const std::size_t code = 2 * static_cast<std::size_t>(sizes->key_length_1);
  const std::size_t number = 2 * static_cast<std::size_t>(sizes->key_length_2);
  // All offsets here are in hex digits, two to the byte. With a 6-byte code and a 4-byte number an
  // entry is 2 + 12 + 8 + 16 = 38 digits.
  const std::size_t entry = 2 + code + number + 4 * kCountBytes;
  if (hex.size() % entry != 0) return report;
  // An empty reply passes the length test and skips the loop, so with a type given it yields an
  // empty list rather than no list.
  Value sections = Value::List();
  for (std::size_t at = 0; at < hex.size(); at += entry) {
    // The sizes fit one type alone, so a section of another type, as kind 1 can bring, makes the
    // later offsets meaningless. The list is attached only after the loop, so what was gathered so
    // far is dropped.
    if (static_cast<int>(HexNumber(hex, at, 1)) != sizes->type) return report;
    // HexNumber takes its position in digits and its length in bytes. With the sizes above the
    // count starts 22 digits into the entry and the used count 8 digits later, at 30.
    const std::size_t counts = at + 2 + code + number;
    Value section = Value::Object();
    section.Set("type", sizes->type)
        .Set("code", hex.substr(at + 2, code))
        .Set("first_number", hex.substr(at + 2 + code, number))
        .Set("count", static_cast<std::int64_t>(HexNumber(hex, counts, kCountBytes)))
        .Set("used", static_cast<std::int64_t>(HexNumber(hex, counts + 2 * kCountBytes, kCountBytes)));
    sections.Append(section);
  }
  report.Set("sections", sections);
  return report;
}

}  // namespace

void AddSectionCommands(CLI::App& app, const Settings& settings) {
  CLI::App* sections = AddCommand(app, "sections", "list, store or delete the token's invoice sections",
                                  "ovix sections list --kind 1 --type 4");
  sections->require_subcommand(1);

  // CLI11 keeps references to these fields and the callback runs after this function has returned,
  // so the callback's copy of the shared pointer is what keeps them alive. The settings are
  // captured by reference and must outlive the app.
  auto list_options = std::make_shared<SectionOptions>();
  CLI::App* list = AddCommand(*sections, "list", "list invoice sections (as hex, and one per line with --type)",
                              "ovix sections list --kind 0 --type 4 --json");
  list->add_option("--kind", list_options->kind,
                   "0 the selected type's, 1 every type's, 2 the selected type's with numbers left")
      ->check(CLI::Range(0, 2))
      ->capture_default_str();
  AddSelectTypeOption(*list, list_options->type, "and list the sections of that type one by one");
  OnRun(list, settings, [&settings, list_options] {
    TokenSession token(settings);
    TypeSizes sizes;
    // Must come before the query, as kinds 0 and 2 ask about the selected type.
    if (list_options->type != kNoType) sizes = token.SelectType(list_options->type);
    std::string hex(kSectionsCharacters, '\0');
    Require(OX_QueryInvoSection(list_options->kind, hex.data()), "listing the invoice sections");
    // The buffer is all zeros beforehand, so the first zero marks the end of what the library
    // wrote.
    hex.resize(hex.find('\0'));
    return SectionsReport(list_options->kind, hex, list_options->type == kNoType ? nullptr : &sizes);
  });

  auto write_options = std::make_shared<SectionOptions>();
  CLI::App* write = AddCommand(*sections, "write", "store an invoice section",
                               "ovix sections write --mode 3 0412345678901200002001000003E8");
  AddWriteModeOption(*write, write_options->mode);
  write
      ->add_option("--flag", write_options->flag,
                   "travels with the section command; in mode 3, 1 has the proxy encrypt under fresh random bytes "
                   "and 2 to 255 send no data")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  ReadsStandardInput(write->add_option("text", write_options->text, "the section record (modes 1, 3) or the prepared text (0, 2), as hex"));
  OnRun(write, settings, [&settings, write_options] {
    RequireProxyForMode(settings, write_options->mode);
    // The length is bounded on the text as given, before it is checked as hex.
    RequireAtMost(write_options->text, kMaxSectionText, "the section text");
    const std::string text = WholeBytesHex(write_options->text, "the section text");
    TokenSession token(settings);
    Require(OX_WriteInvoSection(write_options->mode, write_options->flag, text.c_str()), "storing the section");
    Value report = Value::Object();
    report.Set("section", "stored").Set("mode", write_options->mode).Set("flag", write_options->flag);
    return report;
  });

  auto delete_options = std::make_shared<SectionOptions>();
  CLI::App* remove = AddCommand(*sections, "delete", "delete unused invoice sections",
                                "ovix sections delete --mode 3 --kind 0 --type 4 12345678901200002001\n"
                                "  ovix sections delete --mode 3 --kind 1");
  AddWriteModeOption(*remove, delete_options->mode);
  remove
      ->add_option("--kind", delete_options->kind,
                   "0 the section whose invoice key TEXT is, 1 every unused section, other kinds as the token has them")
      ->check(CLI::Range(0, 255))
      ->required();
  AddSelectTypeOption(*remove, delete_options->type, "whose invoice key kind 0 takes");
  ReadsStandardInput(remove->add_option("text", delete_options->text, "kind 0: the invoice key; modes 0, 2: the prepared text; as hex"));
  OnRun(remove, settings, [&settings, delete_options] {
    RequireProxyForMode(settings, delete_options->mode);
    // A key's length depends on its type, so without one the text could not be measured below.
    if (delete_options->kind == 0 && delete_options->type == kNoType) {
      throw CommandLineError("kind 0 names a section by an invoice key: give --type, whose key length it has");
    }
    RequireAtMost(delete_options->text, kMaxDeletionText, "the deletion text");
    const std::string text = WholeBytesHex(delete_options->text, "the deletion text");
    TokenSession token(settings);
    if (delete_options->type != kNoType) {
      // The selection is made for any kind that comes with --type; the sizes are used only for
      // kind 0.
      const TypeSizes sizes = token.SelectType(delete_options->type);
      // A 10-byte key gives 20 digits, as in the example 12345678901200002001.
      const std::size_t key_digits = 2 * static_cast<std::size_t>(sizes.KeyLength());
      if (delete_options->kind == 0 && text.size() != key_digits) {
        throw CommandLineError("an invoice key of type " + std::to_string(sizes.type) + " has " + std::to_string(key_digits) +
                        " hex digits, not " + std::to_string(text.size()));
      }
    }
    // The text is optional on the command line: kind 1 in the example gives none and passes an
    // empty string here.
    Require(OX_DeleteUnusedInvoSection(delete_options->mode, delete_options->kind, text.c_str()),
            "deleting unused sections");
    Value report = Value::Object();
    report.Set("sections", "deleted").Set("mode", delete_options->mode).Set("kind", delete_options->kind);
    return report;
  });
}

}  // namespace ovix::tool
