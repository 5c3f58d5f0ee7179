/*
 * Hands out the session's pending result once, as a single or a long read. A single read is
 * refused unless the result is marked from_encryption, and a refused read leaves the result in
 * place.
 */
#include <utility>

#include "token/commands/device_commands.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kSingleRead = 0;
constexpr std::uint8_t kLongRead = 1;

}  // namespace

Answer ReadPendingResult(TokenContext& context, const Command& command) {
  if (command.p1 != 0 || (command.p2 != kSingleRead && command.p2 != kLongRead)) {
    return Answer::Refuse(kWrongParameter);
  }
  SessionState& session = context.session;
  if (!session.pending_result || (command.p2 == kSingleRead && !session.pending_result->from_encryption)) {
    return Answer::Refuse(kNotAllowed);
  }
  // The bytes are moved out before reset destroys their holder.
  Bytes result = std::move(session.pending_result->bytes);
  session.pending_result.reset();
  return command.p2 == kLongRead ? Answer::LongReply(std::move(result)) : Answer::Reply(std::move(result));
}

}  // namespace ovix::sim::token
