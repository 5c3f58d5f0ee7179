/*
 * Writes the token's management data and reads it and related answers back as hex. The writes are
 * described by constants that hold the command, the package type and the limits, and RunWriteMode
 * carries them out. Sending takes its own path when the proxy encrypts, because two texts must
 * then be encrypted one by one and joined. The reads share one helper, which the invoice type code
 * uses too.
 */
#include "stock/management_data.h"

#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "security/write_modes.h"

namespace ovix {
namespace {

constexpr WriteModeOperation kManageDataWrite{
    .command = {.code = Command::kWriteManageData},
    .package_type = static_cast<std::uint8_t>(Command::kWriteManageData),
    .max_text = kMaxManageDataDigits,
    .max_returned = 65535,
    .max_package = 65536,
};

// Each text the proxy returns fits 8192 characters with its NUL, so two fill the data
// at most.
constexpr std::size_t kMaxSentCiphertext = 8191;
// `max_text` counts digits: 8192 bytes take 2 * 8192 = 16384.
constexpr WriteModeOperation kManageDataSend{
    .command = {.code = Command::kSendManageData},
    .package_type = static_cast<std::uint8_t>(Command::kSendManageData),
    .max_text = 2 * kMaxSentManageBytes,
    .max_returned = kMaxSentCiphertext,
    .max_package = 4096,
};

// Rounds up, so an odd last digit counts as a whole byte: 5 digits give (5 + 1) / 2 = 3.
std::size_t HexByteCount(std::string_view hex) { return (hex.size() + 1) / 2; }

// Both texts encrypted in order; the first failure ends it.
int EncryptBoth(std::string_view first, std::string_view second, std::vector<std::uint8_t>& data) {
  for (std::string_view text : {first, second}) {
    std::vector<std::uint8_t> bytes;
    if (int result = EncryptForToken(text, kDataKeyId, "", kMaxSentCiphertext, bytes); result != kOk) return result;
    // If the second text fails, `data` still holds the first one's bytes; the caller returns
    // without sending them.
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return kOk;
}

}  // namespace

int ReadAsHex(Command code, std::uint8_t p1, std::size_t offered, std::string& hex) {
  std::vector<std::uint8_t> reply;
  if (RecordStatus(Device().ReadReply(code, p1, offered, reply)) != kOk) return kFailed;
  hex = BytesToHex(reply);
  return kOk;
}

int WriteManageData(std::uint8_t mode, std::string_view text) {
  return RunWriteMode(mode, kManageDataWrite, text).value_or(kBadArgument);
}

int SendManageData(std::uint8_t mode, std::string_view first, std::string_view second) {
  if (!EncryptsByProxy(mode)) return RunWriteMode(mode, kManageDataSend, first).value_or(kOk);
  // Bounds the texts before the proxy sees either: 8192 digits each make 4096 + 4096 = 8192 bytes
  // and pass, one digit more makes 8193 and is refused.
  if (HexByteCount(first) + HexByteCount(second) > kMaxSentManageBytes) return kBadArgument;
  std::vector<std::uint8_t> data;
  if (int result = EncryptBoth(first, second, data); result != kOk) return result;
  if (static_cast<WriteMode>(mode) == WriteMode::kProxyPackage) {
    return SendPackaged(kManageDataSend.package_type, data, kManageDataSend.max_package);
  }
  return SendWithOwnCommand(kManageDataSend.command, data);
}

int ReadManageData(std::uint8_t selector, std::string& hex) {
  return ReadAsHex(Command::kReadManageData, selector, 65536, hex);
}

int ReadLastDeclareDate(std::uint8_t kind, std::string& digits) {
  constexpr std::size_t kDateDigits = 8;
  constexpr std::size_t kDateTimeDigits = 14;
  if (int result = ReadAsHex(Command::kReadLastDeclareDate, kind, 1024, digits); result != kOk) return result;
  // Cuts or pads at the end: for kind 0, a reply of 3 bytes gives 6 digits and gains two zeros,
  // while one of 5 bytes loses its last two digits.
  digits.resize(kind == 0 ? kDateDigits : kDateTimeDigits, '0');
  return kOk;
}

int QuerySummary(std::string& hex) { return ReadAsHex(Command::kQuerySummary, 0, 256, hex); }

}  // namespace ovix
