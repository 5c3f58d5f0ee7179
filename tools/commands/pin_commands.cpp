// The PIN: checking it, changing it, and unlocking it through the proxy once blocked.
#include <memory>

#include "commands/commands.h"
#include "core/command.h"
#include "core/input_file.h"
#include "core/pin_source.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// The new PIN from its file, OVIX_NEW_PIN, or asked twice on the terminal.
Pin ReadNewPin(const std::string& file) {
  // A file or the variable is read once, with no repetition. Only the variable's presence is
  // tested, so one that is set but empty also takes this way.
  if (!file.empty() || getenv("OVIX_NEW_PIN") != nullptr) return ReadPin(file, "OVIX_NEW_PIN", "new PIN: ");
  Pin pin = ReadPin("", "OVIX_NEW_PIN", "new PIN: ");
  // Nothing typed is echoed, so a slip would go unseen; asking twice catches it. The error comes
  // before the session opens, so the token's PIN stays as it was.
  if (PromptSecret("new PIN again: ") != pin) throw ToolError("the two new PINs differ");
  return pin;
}

}  // namespace

void AddPinCommands(CLI::App& app, const Settings& settings) {
  CLI::App* pin = AddCommand(app, "pin", "check, change or unlock the token's PIN", "ovix pin check --pin-file ~/.ovix-pin");
  pin->require_subcommand(1);

  CLI::App* check = AddCommand(*pin, "check", "have the token check the PIN", "ovix pin check --pin-file ~/.ovix-pin");
  OnRun(check, settings, [&settings] {
    // The PIN is read before the session opens, so a prompt does not keep the token waiting.
    Pin pin = ReadSessionPin(settings);
    TokenSession token(settings);
    token.CheckPin(pin);
    Value report = Value::Object();
    report.Set("pin", "accepted");
    return report;
  });

  auto new_pin_file = std::make_shared<std::string>();
  CLI::App* change = AddCommand(*pin, "change", "change the PIN (the new one from --new-pin-file, OVIX_NEW_PIN or a prompt)",
                                "ovix pin change --pin-file old.txt --new-pin-file new.txt");
  change
      ->add_option("--new-pin-file", *new_pin_file, "read the new PIN from the first line of FILE, or of standard input for -")
      ->option_text("FILE")
      ->each(ClaimsStandardInput("--new-pin-file", true));
  OnRun(change, settings, [&settings, new_pin_file] {
    Pin old_pin = ReadSessionPin(settings);
    Pin new_pin = ReadNewPin(*new_pin_file);
    TokenSession token(settings);
    // The result is kept instead of going straight into Require, so that both PINs are wiped
    // before a failure can leave the function. The old PIN goes directly to this export, with no
    // CheckPin before it.
    const int result = OX_ModifyPIN(old_pin.c_str(), new_pin.c_str());
    old_pin.Wipe();
    new_pin.Wipe();
    Require(result, "changing the PIN");
    Value report = Value::Object();
    report.Set("pin", "changed");
    return report;
  });

  CLI::App* unlock = AddCommand(*pin, "unlock", "unlock a blocked PIN through the proxy", "ovix pin unlock --proxy 127.0.0.1:8080");
  OnRun(unlock, settings, [&settings] {
    // Without a proxy the run ends here, before a session opens. No PIN is read, as the export
    // takes none.
    RequireProxy(settings);
    TokenSession token(settings);
    Require(OX_UnlockPIN(), "unlocking the PIN");
    Value report = Value::Object();
    report.Set("pin", "unlocked");
    return report;
  });
}

}  // namespace ovix::tool
