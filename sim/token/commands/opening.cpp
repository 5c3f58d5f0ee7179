/*
 * Sets and clears the session's open application. Opening replies with the token's identity, the
 * application number and a version byte; closing starts a new session state that keeps only the
 * disk, so a PIN check or a pending result ends with it.
 */
#include <utility>

#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kTokenVersion = 0x01;

}  // namespace

Answer OpenApplication(TokenContext& context, const Command& command) {
  if (!HasApplication(context.database, context.session.disk, command.p1)) return Answer::Refuse(kNoApplication);
  context.session.application = command.p1;
  Bytes reply = Identity(context.session.disk);
  reply.push_back(command.p1);
  reply.push_back(kTokenVersion);
  return Answer::Reply(std::move(reply));
}

Answer CloseApplication(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  if (!command.data.empty()) return Answer::Refuse(kWrongLength);
  // Moved out first, because the assignment below overwrites the whole session.
  std::string disk = std::move(context.session.disk);
  context.session = SessionState();
  context.session.disk = std::move(disk);
  return Answer();
}

}  // namespace ovix::sim::token
