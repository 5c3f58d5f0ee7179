/*
 * Builds the part of ovix's manual that is written by hand: summary, description, environment
 * variables, files and related pages. OvixManual fills one ProgramManual in a single initialiser,
 * appends the exit statuses from kExitStatusClasses and returns the result, keeping no state
 * between calls. The version, the date and the exit statuses come from elsewhere; the rest is
 * fixed text. That text describes behaviour that lives in other code, such as where PINs are read
 * from and in which order, so a change there has to be repeated here by hand.
 */
#include "commands/ovix_manual.h"

#include "core/exit_status.h"

namespace ovix::tool {

// Designated initialisers have to follow the order in which ProgramManual declares its members, so
// a new entry goes in at its declared place, not at the end. The exit statuses start out empty
// because they are computed from a table below.
reference::ProgramManual OvixManual() {
  reference::ProgramManual manual{
      .program = "ovix",
      .version = OVIX_VERSION_TEXT,
      .date = reference::ManualDate(),
      .summary = "the Ovix tax token and the tax service proxy from the command line",
      .description =
          {"ovix reaches the token and the proxy through the library's exports, as any client does. The token is "
           "the one the library finds among the SCSI generic devices, or the simulated one that --sim or "
           "OVIX_TOKEN_SIM names; commands that go through the proxy need --proxy or OVIX_PROXY.",
           "The PIN comes from --pin-file FILE (the first line of a regular file, or of standard input for -), "
           "from OVIX_PIN, or from a prompt without echo. It is never taken from the command line and never "
           "printed. Each run is a process of its own, so the PIN check and the type selection last for that run "
           "only; the invoicing commands take --type and check the PIN themselves.",
           "A failure exits with the status of its class (see EXIT STATUS) and one line on standard error: what "
           "failed, the library's result code, its last error and what that means.",
           "ovix help COMMAND shows a command's options, as ovix COMMAND --help does; ovix completion bash, zsh "
           "or fish prints a completion script for that shell."},
      .environment =
          {{"OVIX_TOKEN_SIM",
            "The socket of a simulated token (ovix-sim serve): the library talks to it instead of the SCSI "
            "generic devices, when the user or root listens on it. --sim sets it for one run."},
           {"OVIX_PROXY",
            "The tax service proxy, HOST:PORT or HOST:PORT/PATH with an IPv4 HOST, when no --proxy is given."},
           {"OVIX_PIN", "The PIN, when no --pin-file is given; without either, ovix prompts for it."},
           {"OVIX_NEW_PIN",
            "The new PIN of pin change, when no --new-pin-file is given; without either, ovix prompts for it."},
           {"OVIX_LOG",
            "Where the library's log goes: unset or empty, both directories of FILES; off, nowhere; user, the "
            "user's directory only; an absolute directory, that directory only (made 0700 when missing); anything "
            "else, both, after a record saying that the value was ignored."}},
      .exit_status = {},
      .files = {{"$XDG_STATE_HOME/_Ovixlog/Ovix_YYYY-MM-DD.log",
                 "The library's log of the day, of every exchange with the token and the proxy, invoice data included "
                 "(PINs and plain texts as asterisks); ~/.local/state/_Ovixlog when XDG_STATE_HOME is unset or empty. "
                 "The last 45 day files are kept."},
                {"PROGRAM_DIRECTORY/LOG/_Ovix_log/Ovix_YYYY-MM-DD.log",
                 "The same records beside the program that loaded the library, unless that program lies under /usr."},
                {"/usr/lib/udev/rules.d/60-ovix-token.rules",
                 "The udev rule that gives the logged-in user access to the token's SCSI generic device; a copy in "
                 "/etc/udev/rules.d serves an install under /usr/local."}},
      .see_also = {"ovix-sim(1)"},
  };
  // Each class becomes a pair of its number as text and its meaning, in the table's order; a class
  // with status 3 gives "3" and its meaning. A class added to the table therefore shows up in the
  // manual without a change here. The cast gives to_string a plain int.
  for (const ExitStatusClass& exit_class : kExitStatusClasses) {
    manual.exit_status.push_back({std::to_string(static_cast<int>(exit_class.status)), exit_class.meaning});
  }
  return manual;
}

}  // namespace ovix::tool
