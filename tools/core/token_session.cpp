/*
 * Ties the open token to the lifetime of a TokenSession and turns failed library calls into a
 * ToolError. The PIN is read by a separate function, to be called before the session is
 * constructed.
 */
#include "core/token_session.h"

#include <stdlib.h>

#include "core/pin_source.h"
#include "core/tool_error.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

std::string WhereTokensAreLooked() {
  const char* socket = getenv("OVIX_TOKEN_SIM");
  if (socket != nullptr && *socket != '\0') return std::string("no simulated token answers at ") + socket;
  return "none among the SCSI generic devices (/dev/sg*; see --sim for a simulated one)";
}

}  // namespace

Pin ReadSessionPin(const Settings& settings) { return ReadPin(settings.pin_file, "OVIX_PIN", "PIN: "); }

// The Settings are held by reference and must outlive the session. When this constructor throws,
// the destructor does not run, so OX_CloseApp is not called after a failed open.
TokenSession::TokenSession(const Settings& settings) : settings_(settings) {
  std::string reply(513, '\0');
  const int result = OX_OpenApp(settings.application, reply.data());
  // A token that was not found leaves the last error alone; it is 0 in a new process.
  if (result == -1 && LastErrorValue() == 0) {
    throw ToolError("no token found: " + WhereTokensAreLooked(), ExitStatus::kNoToken);
  }
  Require(result, "opening application " + std::to_string(settings.application) + " of the token");
  open_reply_ = reply.c_str();
}

TokenSession::~TokenSession() { OX_CloseApp(); }

void TokenSession::CheckPin(Pin& pin) {
  const int result = OX_CheckPIN(pin.c_str());
  // Wiping comes before Require, which throws on a refusal and would otherwise leave the PIN in
  // memory.
  pin.Wipe();
  Require(result, "checking the PIN");
}

TypeSizes TokenSession::SelectType(int type, std::string* record) {
  std::string out(8193, '\0');
  Require(OX_SelectInvoType(type, out.data()), "selecting invoice type " + std::to_string(type));
  // Cuts the zero-filled buffer at its first NUL, so that the parser's length is that of the
  // record.
  out.resize(out.find('\0'));
  TypeSizes sizes = ParseTypeRecord(type, out);
  if (record != nullptr) *record = out;
  return sizes;
}

}  // namespace ovix::tool
