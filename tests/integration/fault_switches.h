// Clients of ovix-sim's two fault switches: the control opcodes on the token socket and
// the PUT control path on the proxy's port. The library never sends either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovix::integration {

enum class TokenFault : std::uint8_t {
  kRefuse = 1,     // answer `status` without running the command
  kDrop = 2,       // close the connection, the command not run
  kDropAfter = 3,  // run the command, then close without answering
  kLate = 4,       // wait `value` milliseconds, then run and answer
  kLong = 5,       // a read delivers `value` bytes more
  kShort = 6,      // a read delivers `value` bytes fewer
};

// The next `skip` exchanges pass untouched, then `count` suffer the fault.
struct TokenFaultSetting {
  TokenFault kind = TokenFault::kRefuse;
  std::uint16_t status = 0;
  std::uint32_t value = 0;
  std::uint32_t skip = 0;
  std::uint32_t count = 1;
};

// True when the simulator took the switch.
bool SetTokenFault(const std::filesystem::path& token_socket, const TokenFaultSetting& setting);
bool ClearTokenFaults(const std::filesystem::path& token_socket);

// `kind` as the proxy names it: error, no-marker, slow, oversized or close.
struct ProxyFaultSetting {
  std::string kind;
  std::uint32_t value = 0;
  std::uint32_t skip = 0;
  std::uint32_t count = 1;
};

bool SetProxyFault(int proxy_port, const ProxyFaultSetting& setting);
bool ClearProxyFaults(int proxy_port);

}  // namespace ovix::integration
