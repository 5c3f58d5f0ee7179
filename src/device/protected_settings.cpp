#include "device/protected_settings.h"

#include <cstdint>
#include <string>
#include <vector>

#include "device/token_services.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "security/write_modes.h"

namespace ovix {
namespace {

constexpr std::string_view kUnlockKeyId = "2353";
constexpr std::uint8_t kUnlockPackageType = 5;
constexpr std::size_t kMaxUnlockCiphertext = 255;

constexpr std::string_view kClockKeyId = "3003";
constexpr std::uint8_t kClockPackageType = 8;
constexpr std::size_t kClockDigits = 14;
constexpr std::size_t kMaxClockData = 2048;
constexpr std::size_t kMaxClockCiphertext = 1023;
// The packages here describe a few bytes: one 512-byte block.
constexpr std::size_t kMaxPackage = 512;
// Types 0 and 2 are write modes that take the caller's hex text, held in 1024 bytes;
// types 1 and 3 have the proxy encrypt the clock record instead.
constexpr WriteModeOperation kClockWrite{.command = {.code = Command::kSetClock}, .max_text = kMaxClockData};

// The 7 clock bytes followed by their XOR, as 16 hex digits.
std::string ClockWithCheckByte(std::string_view digits) {
  std::vector<std::uint8_t> record = HexToBytes(digits);
  std::uint8_t check = 0;
  for (std::uint8_t byte : record) check ^= byte;
  record.push_back(check);
  return BytesToHex(record);
}

}  // namespace

int UnlockPin() {
  std::vector<std::uint8_t> ciphertext;
  const std::string disk = Device().Snapshot().number_text;
  if (int result = EncryptForToken(disk, kUnlockKeyId, "", kMaxUnlockCiphertext, ciphertext); result != kOk) {
    return result;
  }
  return SendPackaged(kUnlockPackageType, ciphertext, kMaxPackage);
}

int SetClock(std::uint8_t type, std::string_view text) {
  // The types the proxy takes no part in are write modes like any other operation's.
  if (!EncryptsByProxy(type)) return RunWriteMode(type, kClockWrite, text).value_or(kBadArgument);
  if (text.size() != kClockDigits) return kBadArgument;
  const auto mode = static_cast<WriteMode>(type);
  // Set as a plain command, the clock is encrypted under a key diversified afresh.
  std::string factor;
  if (mode == WriteMode::kProxyData) {
    if (int result = GetRand(kRandomFactorBytes, factor); result != kOk) return result;
  }
  std::vector<std::uint8_t> ciphertext;
  if (int result = EncryptForToken(ClockWithCheckByte(text), kClockKeyId, factor, kMaxClockCiphertext, ciphertext);
      result != kOk) {
    return result;
  }
  if (mode == WriteMode::kProxyPackage) return SendPackaged(kClockPackageType, ciphertext, kMaxPackage);
  return SendWithOwnCommand(kClockWrite.command, ciphertext);
}

}  // namespace ovix
