#include <openssl/crypto.h>

#include <optional>

#include "common/key_ids.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {

Answer AuthenticateProxy(TokenContext& context, const Command& command) {
  if (command.p1 > 1) return Answer::Refuse(kWrongParameter);
  std::optional<Bytes> random = context.session.TakeChallenge();
  if (!random) return Answer::Refuse(kNoChallenge);
  if (command.data.size() != kBlockSize) return Answer::Refuse(kWrongLength);
  std::string_view key_id = command.p1 == 0 ? kExternalAuthenticationKey0 : kExternalAuthenticationKey1;
  Bytes expected = Encrypt(LoadKey(context.database, context.session.disk, key_id), *random);
  bool passed = CRYPTO_memcmp(expected.data(), command.data.data(), kBlockSize) == 0;
  context.session.externally_authenticated = passed;
  return passed ? Answer() : Answer::Refuse(kAuthenticationFailed);
}

Answer AuthenticateToken(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  if (command.data.size() != kBlockSize) return Answer::Refuse(kWrongLength);
  Key key = LoadKey(context.database, context.session.disk, kInternalAuthenticationKey);
  context.session.LeaveResult(Encrypt(key, command.data));
  return Answer();
}

}  // namespace ovix::sim::token
