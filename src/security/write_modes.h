// The ways a protected change reaches the token. An operation that offers the four write
// modes (0: a secure command the caller prepared; 1: its text encrypted by the proxy and
// run as a secure command behind a data package; 2: the caller's plain data for the
// operation's own command; 3: its text encrypted by the proxy for that command) names
// only its own command, package type, key and limits, and these steps do the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device/command_set.h"

namespace ovix {

enum class WriteMode : std::uint8_t {
  kPreparedSecureCommand = 0,
  kProxyPackage = 1,
  kPlainData = 2,
  kProxyData = 3,
};

// Modes 1 and 3, where the proxy encrypts the caller's text first.
inline bool EncryptsByProxy(std::uint8_t mode) {
  const auto write_mode = static_cast<WriteMode>(mode);
  return write_mode == WriteMode::kProxyPackage || write_mode == WriteMode::kProxyData;
}

// The key the proxy encrypts under for most protected data.
inline constexpr std::string_view kDataKeyId = "3000";

// Mode 0: the caller's hex text (at most `max_digits`, else -3) sent as a long write of
// the secure command (code 13, P1 = 0).
int SendPreparedSecureCommand(std::string_view hex, std::size_t max_digits);

// The "数据加密" request for the open token. An empty text sends nothing and gives no
// bytes. A failure, or a returned text longer than `max_returned`, is -4 with the
// proxy's code in the last error.
int EncryptForToken(std::string_view text, std::string_view key_id, std::string_view factor,
                    std::size_t max_returned, std::vector<std::uint8_t>& bytes);

// Mode 1's last step: `bytes` described by a data package of `package_type` (all other
// header bytes 0) and run as a secure command. A package longer than `max_package` is -3.
int SendPackaged(std::uint8_t package_type, std::span<const std::uint8_t> bytes, std::size_t max_package);

// Modes 2 and 3's last step: `bytes` with the operation's own command.
struct OwnCommand {
  Command code;
  std::uint8_t p1 = 0;
  bool long_write = false;
};
int SendWithOwnCommand(const OwnCommand& command, std::span<const std::uint8_t> bytes);

// An operation that offers all four write modes, as far as they differ between
// operations.
struct WriteModeOperation {
  OwnCommand command;             // modes 2 and 3
  std::uint8_t package_type = 0;  // mode 1
  std::size_t max_text = 0;       // the caller's text, in every mode: longer is -3
  std::size_t max_returned = 0;   // the proxy's text in modes 1 and 3
  std::size_t max_package = 0;    // mode 1
  std::string_view key_id = kDataKeyId;
};

// Runs `text` in `mode`, the proxy's encryption with an empty factor. Nothing for a mode
// outside 0 to 3: what that gives differs between operations.
std::optional<int> RunWriteMode(std::uint8_t mode, const WriteModeOperation& operation, std::string_view text);

}  // namespace ovix
