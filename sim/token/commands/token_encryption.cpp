/*
 * Encrypts or decrypts the command's data under the disk's token encryption key. The result is
 * left in the session, and the answer itself carries no data.
 */
#include "common/key_ids.h"
#include "token/commands/device_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::uint8_t kEncrypt = 0;
constexpr std::uint8_t kDecrypt = 1;
constexpr std::size_t kMostPerCommand = 512;

}  // namespace

Answer EncryptOrDecrypt(TokenContext& context, const Command& command) {
  if (command.p1 != kEncrypt && command.p1 != kDecrypt) return Answer::Refuse(kWrongParameter);
  std::size_t length = command.data.size();
  // No padding is added here, so the data must already be whole blocks.
  if (length == 0 || length > kMostPerCommand || length % kBlockSize != 0) return Answer::Refuse(kWrongLength);
  Key key = LoadKey(context.database, context.session.disk, kTokenEncryptionKey);
  context.session.LeaveEncryptionResult(command.p1 == kEncrypt ? Encrypt(key, command.data)
                                                               : Decrypt(key, command.data));
  return Answer();
}

}  // namespace ovix::sim::token
