// The token opened for one command, and closed again when the command is done, so that
// the next program finds it as it was. The PIN check and the type selection belong to
// the session: every command that needs them asks for them again.
#pragma once

#include <string>

#include "core/pin.h"
#include "core/settings.h"
#include "core/type_sizes.h"

namespace ovix::tool {

// The PIN of --pin-file, OVIX_PIN or a prompt, read before the token is opened so that a
// source that fails costs the token nothing.
Pin ReadSessionPin(const Settings& settings);

class TokenSession {
 public:
  // Opens the token with the settings' application; a ToolError says where it looked.
  explicit TokenSession(const Settings& settings);
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // The open reply as hex, and the disk number that it begins with.
  const std::string& open_reply() const { return open_reply_; }
  std::string disk() const { return open_reply_.substr(0, 12); }

  // Has the token check `pin`, which is wiped as soon as the library has it.
  void CheckPin(Pin& pin);
  // Selects `type`: its sizes, and the record as hex in `record` when asked for.
  TypeSizes SelectType(int type, std::string* record = nullptr);

 private:
  const Settings& settings_;
  std::string open_reply_;
};

}  // namespace ovix::tool
