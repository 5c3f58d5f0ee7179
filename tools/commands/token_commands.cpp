// The token itself: which one there is, who it is, its clock, status and summary.
#include <stdlib.h>

#include "commands/commands.h"
#include "core/command.h"
#include "core/text_arguments.h"
#include "core/token_reports.h"
#include "core/token_session.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Shows which token is there, its clock, its status bits and its invoice summary, and can set the
// clock. Each callback opens its own TokenSession, reads through the library while that object
// lives, and returns a report. Listing treats a token that cannot be opened as an empty answer,
// while the other commands let the error through. The environment variable OVIX_TOKEN_SIM decides
// how the transport is described and whether listing may swallow a failure; an empty value counts
// as unset in both places.
std::string Transport() {
  const char* socket = getenv("OVIX_TOKEN_SIM");
  return socket != nullptr && *socket != '\0' ? std::string("simulated token at ") + socket : "SCSI generic device";
}

// Takes an open session, which supplies the disk and the open reply; the transport is read from
// the environment at the time of the report.
Value Identity(const TokenSession& token, int application) {
  Value report = Value::Object();
  report.Set("disk", token.disk()).Set("application", application).Set("open_reply", token.open_reply());
  report.Set("transport", Transport());
  return report;
}

// YYYYMMDDhhmmss as people write it.
std::string ReadableTime(const std::string& digits) {
  // Only the length is checked, not that the characters are digits or make a real date. Anything
  // else is returned as it came, so the report still shows what the token said.
  if (digits.size() != 14) return digits;
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " + digits.substr(8, 2) +
         ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
}

// Needs a session already opened by the caller. The buffer holds 14 digits and a closing zero.
std::string Clock() {
  char clock[15] = {};
  Require(OX_GetClock(clock), "reading the token's clock");
  return clock;
}

}  // namespace

void AddTokenCommands(CLI::App& app, const Settings& settings) {
  CLI::App* list = AddCommand(app, "list", "list the token the library finds, with its disk number", "ovix list --json");
  OnRun(list, settings, [&settings] {
    Value tokens = Value::List();
    try {
      // The entry is appended last, so a failure while opening leaves the list empty, never half
      // filled.
      TokenSession token(settings);
      tokens.Append(Identity(token, settings.application));
    } catch (const ToolError&) {
      // No token is an answer here, unless a simulated one was named and is not there.
      const char* socket = getenv("OVIX_TOKEN_SIM");
      // Passes on the same error, with its message, so that a wrong socket is not mistaken for
      // having no token.
      if (socket != nullptr && *socket != '\0') throw;
    }
    Value report = Value::Object();
    report.Set("tokens", tokens);
    return report;
  });

  CLI::App* identity = AddCommand(app, "identity", "open the token and show its identity", "ovix identity --sim /tmp/token.sock");
  identity->alias("open");
  OnRun(identity, settings, [&settings] {
    TokenSession token(settings);
    return Identity(token, settings.application);
  });

  CLI::App* clock = AddCommand(app, "clock", "show the token's clock, or set it", "ovix clock\n  ovix clock set 20261222093000 --type 3 --proxy 127.0.0.1:8080");
  // This command works by itself as well as having a subcommand, so no subcommand is required of
  // it.
  OnRun(clock, settings, [&settings] {
    TokenSession token(settings);
    const std::string digits = Clock();
    Value report = Value::Object();
    report.Set("clock", digits).Set("readable", ReadableTime(digits));
    return report;
  });
  // The 3 is the default type, and the help shows it because the option captures it.
  auto set_type = std::make_shared<int>(3);
  auto set_text = std::make_shared<std::string>();
  CLI::App* set = AddCommand(*clock, "set", "set the token's clock (types 1 and 3 go through the proxy)",
                             "ovix clock set 20261222093000 --type 3 --proxy 127.0.0.1:8080");
  ReadsStandardInput(set->add_option("text", *set_text, "YYYYMMDDhhmmss (types 1, 3) or the command as hex (types 0, 2)"))->required();
  set->add_option("--type", *set_type, "0 prepared secure command, 1 proxy and secure command, 2 plain data, 3 proxy data")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  OnRun(set, settings, [&settings, set_type, set_text] {
    // Checked before the token is opened, so a missing proxy leaves the token alone.
    if (*set_type == 1 || *set_type == 3) RequireProxy(settings);
    TokenSession token(settings);
    Require(OX_SetClock(*set_type, set_text->c_str()), "setting the token's clock");
    // The time is read back from the token instead of repeating the argument, which for types 0
    // and 2 is a command in hex and not a time.
    const std::string digits = Clock();
    Value report = Value::Object();
    report.Set("clock", digits).Set("readable", ReadableTime(digits));
    return report;
  });

  CLI::App* status = AddCommand(app, "status", "show the token's status bits", "ovix status --json");
  OnRun(status, settings, [&settings] {
    // The variable is not used by name, but it must stay: ReadStatus takes no session and relies
    // on the one opened here.
    TokenSession token(settings);
    return ReadStatus().Report();
  });

  CLI::App* summary = AddCommand(app, "summary", "show the token's summary of invoices per type", "ovix summary");
  OnRun(summary, settings, [&settings] {
    // Held for the same reason as in the status command: ReadSummary is not handed the session.
    TokenSession token(settings);
    return ReadSummary().Report();
  });
}

}  // namespace ovix::tool
