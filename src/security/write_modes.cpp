/*
 * Carries a caller's text to the token in one of four ways, chosen by RunWriteMode. Two of them
 * convert the hex text and send it at once. The other two first pass through EncryptForToken and
 * then part: one goes behind a data package through ExeSafeCmd, the other out with the operation's
 * own command. An oversized text, proxy reply or package ends the run before the write command is
 * sent.
 */
#include "security/write_modes.h"

#include <string>

#include "device/data_package.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_result.h"
#include "security/secure_commands.h"

namespace ovix {

int SendPreparedSecureCommand(std::string_view hex, std::size_t max_digits) {
  if (hex.size() > max_digits) return kBadArgument;
  return RecordStatus(Device().LongWrite(Command::kExeSafeCmd, 0, HexToBytes(hex)));
}

int EncryptForToken(std::string_view text, std::string_view key_id, std::string_view factor,
                    std::size_t max_returned, std::vector<std::uint8_t>& bytes) {
  std::string returned;
  std::uint32_t code = EncryptData(Proxy(), Device().Snapshot().number_text, factor, text, key_id, returned);
  // An overlong reply is turned into a proxy error and reported like a failed request; bytes is
  // assigned only on success.
  if (code == 0 && returned.size() > max_returned) code = kProxyReplyIncomplete;
  if (ProxyResult(code) != kOk) return kProxyFailed;
  bytes = HexToBytes(returned);
  return kOk;
}

int SendPackaged(std::uint8_t package_type, std::span<const std::uint8_t> bytes, std::size_t max_package) {
  PackageHeader header{};
  header[0] = package_type;
  const std::vector<std::uint8_t> package = BuildDataPackage(header, bytes);
  if (package.size() > max_package) return kBadArgument;
  // Only the package goes through the proxy here, and bytes follow it unchanged. Mode 1 therefore
  // asks the proxy twice, once for the data and once for the package.
  return ExeSafeCmd(package, bytes, 0);
}

int SendWithOwnCommand(const OwnCommand& command, std::span<const std::uint8_t> bytes) {
  OvixDevice& device = Device();
  return RecordStatus(command.long_write ? device.LongWrite(command.code, command.p1, bytes)
                                         : device.WriteCommand(command.code, command.p1, 0, bytes));
}

std::optional<int> RunWriteMode(std::uint8_t mode, const WriteModeOperation& operation, std::string_view text) {
  const auto write_mode = static_cast<WriteMode>(mode);
  // An unknown mode is sorted out before the length check, so it gives nothing even when the text
  // is too long.
  if (mode > static_cast<std::uint8_t>(WriteMode::kProxyData)) return std::nullopt;
  if (text.size() > operation.max_text) return kBadArgument;
  switch (write_mode) {
    case WriteMode::kPreparedSecureCommand:
      return SendPreparedSecureCommand(text, operation.max_text);
    case WriteMode::kPlainData:
      // The text is read as hex here, while the proxy modes pass on its characters: "3132" is two
      // bytes in this mode but four characters for EncryptData.
      return SendWithOwnCommand(operation.command, HexToBytes(text));
    case WriteMode::kProxyPackage:
    case WriteMode::kProxyData:
      break;
  }
  std::vector<std::uint8_t> bytes;
  if (int result = EncryptForToken(text, operation.key_id, "", operation.max_returned, bytes); result != kOk) {
    return result;
  }
  if (write_mode == WriteMode::kProxyPackage) return SendPackaged(operation.package_type, bytes, operation.max_package);
  return SendWithOwnCommand(operation.command, bytes);
}

}  // namespace ovix
