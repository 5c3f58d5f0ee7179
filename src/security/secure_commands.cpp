#include "security/secure_commands.h"

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"

namespace ovix {

int GetExeResult(std::string& hex) {
  return RecordStatus(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), hex));
}

int ClientExeSafeCmd(std::string_view command_hex) {
  return RecordStatus(Device().LongWrite(Command::kExeSafeCmd, 0, HexToBytes(command_hex)));
}

int ClientGenerateInsideAuth(std::string_view random_hex, std::string& answer_hex) {
  if (random_hex.size() != kInsideAuthDigits) return kBadArgument;
  std::uint32_t status =
      Device().WriteCommand(Command::kGenerateInsideAuth, 0, 0, HexToBytes(random_hex));
  if (RecordStatus(status) != kOk) return kFailed;
  return GetExeResult(answer_hex);
}

int ClientUpdateKey(std::string_view key_data_hex) {
  if (key_data_hex.size() > kMaxClientKeyDigits) return kBadArgument;
  return RecordStatus(Device().WriteCommand(Command::kUpdateKey, 0, 0, HexToBytes(key_data_hex)));
}

}  // namespace ovix
