/*
 * Hex text or raw bytes become commands for the open token, and the device's statuses go through
 * RecordStatus. A result that the token holds after a command is fetched separately by
 * GetExeResult, which is why the challenge function writes first and reads second. ExeSafeCmd also
 * needs the proxy, and sends its command only once the proxy has succeeded.
 */
#include "security/secure_commands.h"

#include <algorithm>
#include <vector>

#include "device/token_services.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_result.h"

namespace ovix {

int GetExeResult(std::size_t max_length, std::string& hex) {
  return RecordStatus(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), max_length, hex));
}

int GetExeResult(std::size_t max_length, const OvixDevice::PartReceiver& receive) {
  return RecordStatus(Device().LongRead(CommandBlock(Command::kReadResult, 0, 1), max_length, receive));
}

int ClientExeSafeCmd(std::string_view command_hex) {
  return RecordStatus(Device().LongWrite(Command::kExeSafeCmd, 0, HexToBytes(command_hex)));
}

int ClientGenerateInsideAuth(std::string_view random_hex, std::string& answer_hex) {
  if (random_hex.size() != kInsideAuthDigits) return kBadArgument;
  std::uint32_t status =
      Device().WriteCommand(Command::kGenerateInsideAuth, 0, 0, HexToBytes(random_hex));
  // After a refused challenge the read is skipped, so answer_hex keeps its old content.
  if (RecordStatus(status) != kOk) return kFailed;
  return GetExeResult(kInsideAuthAnswerLength, answer_hex);
}

int ClientUpdateKey(std::string_view key_data_hex) {
  // Only the upper bound is checked: 512 digits make 256 bytes, and a shorter text goes to the
  // token as it is.
  if (key_data_hex.size() > kMaxClientKeyDigits) return kBadArgument;
  return RecordStatus(Device().WriteCommand(Command::kUpdateKey, 0, 0, HexToBytes(key_data_hex)));
}

int ExeSafeCmd(std::span<const std::uint8_t> package, std::span<const std::uint8_t> data, std::uint8_t p1) {
  OvixDevice& device = Device();
  std::string factor;
  if (int result = GetRand(kRandomFactorBytes, factor); result != kOk) return result;
  std::string transformed;
  // One snapshot supplies both the number and the application, so the two belong to the same state
  // of the token.
  const TokenSnapshot token = device.Snapshot();
  std::uint32_t code =
      SecureCommand(Proxy(), token.number_text, factor, token.application, BytesToHex(package), transformed);
  if (ProxyResult(code) != kOk) return kProxyFailed;
  // The transformed package takes exactly the place of the one given: a shorter one
  // leaves zeros, a longer one is cut.
  const std::vector<std::uint8_t> converted = HexToBytes(transformed);
  // With a 16-byte package and 32 bytes of data the command has 48 bytes. If the proxy's text
  // converts to 12 bytes, bytes 12 to 15 stay zero and the data still starts at 16.
  std::vector<std::uint8_t> command(package.size() + data.size(), 0);
  std::copy_n(converted.begin(), std::min(converted.size(), package.size()), command.begin());
  std::copy(data.begin(), data.end(), command.begin() + static_cast<std::ptrdiff_t>(package.size()));
  return RecordStatus(device.LongWrite(Command::kExeSafeCmd, p1, command));
}

}  // namespace ovix
