// The token's invoice types: which are installed, and what one of them looks like once
// selected.
#include <memory>

#include "commands/commands.h"
#include "core/command.h"
#include "core/hex.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Lists the invoice types on the token and selects one of them to show its sizes. The list comes
// from one hex reply that InstalledTypes takes apart, while select and show both go through the
// session's SelectType and differ in that select also reports the type record. Every callback
// opens its own session first. A selection lasts no longer than the process, which is why the help
// of both commands carries the note below.
constexpr const char* kSelectionNote =
    " The library keeps a selection only while this ovix runs: the invoicing commands select their type with --type.";

// A count, then per type its number and numbers left; a reply of any other shape is
// shown as it came.
Value InstalledTypes() {
  // Room for 256 bytes as hex and a closing zero; 256 bytes are the leading count and 51 entries
  // of 5.
  std::string hex(513, '\0');
  Require(OX_QueryInvoType(hex.data()), "reading the installed invoice types");
  hex.resize(hex.find('\0'));
  // In bytes: 1 for the type and 4 for the numbers left.
  constexpr std::size_t kTypeEntry = 5;
  Value report = Value::Object();
  report.Set("hex", hex);
  const std::size_t count = HexNumber(hex, 0, 1);
  // Two types make 2 * (1 + 2 * 5) = 22 digits. Because the length must match exactly, the reads
  // in the loop cannot run past the end.
  if (hex.size() != 2 * (1 + count * kTypeEntry)) return report;
  Value types = Value::List();
  for (std::size_t i = 0; i < count; ++i) {
    // Skips the count byte and the earlier entries, in digits: the second entry starts at 12. An
    // entry of 0400000064 reads as type 4 with 100 numbers left.
    const std::size_t at = 2 * (1 + i * kTypeEntry);
    Value type = Value::Object();
    type.Set("type", static_cast<int>(HexNumber(hex, at, 1)))
        .Set("numbers_left", static_cast<std::int64_t>(HexNumber(hex, at + 2, 4)));
    types.Append(type);
  }
  report.Set("types", types);
  return report;
}

// `types select` and `types show` take the same one argument.
std::shared_ptr<int> AddTypeArgument(CLI::App* command) {
  auto type = std::make_shared<int>();
  // The parser writes through a reference to the shared integer, so the caller's callback has to
  // keep the returned pointer.
  command->add_option("type", *type, "the invoice type number")->required()->check(CLI::Range(0, 255));
  return type;
}

}  // namespace

void AddTypeCommands(CLI::App& app, const Settings& settings) {
  CLI::App* types = AddCommand(app, "types", "list the token's invoice types, or select one and show its sizes",
                               "ovix types list");
  types->require_subcommand(1);

  CLI::App* list = AddCommand(*types, "list", "list the installed invoice types and their numbers left",
                              "ovix types list --json");
  OnRun(list, settings, [&settings] {
    TokenSession token(settings);
    return InstalledTypes();
  });

  CLI::App* select = AddCommand(*types, "select",
                                std::string("select an invoice type, show its sizes and its type record.") + kSelectionNote,
                                "ovix types select 4");
  auto select_type = AddTypeArgument(select);
  OnRun(select, settings, [&settings, select_type] {
    TokenSession token(settings);
    std::string record;
    // SelectType fills the record through the pointer, so the record is added to the report only
    // after this statement is done.
    Value report = token.SelectType(*select_type, &record).Report();
    report.Set("record", record);
    return report;
  });

  CLI::App* show = AddCommand(*types, "show",
                              std::string("show an invoice type's sizes (it is selected to read them).") + kSelectionNote,
                              "ovix types show 4 --json");
  auto show_type = AddTypeArgument(show);
  OnRun(show, settings, [&settings, show_type] {
    TokenSession token(settings);
    // Showing is not a passive read: it changes the current selection of this run, like select,
    // but asks for no record.
    return token.SelectType(*show_type).Report();
  });
}

}  // namespace ovix::tool
