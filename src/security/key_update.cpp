/*
 * Renews one key or the whole list with a single token command. One random is drawn and used in
 * every proxy request; each answer is appended as hex text, and the token is written only after
 * all have come. A failure on the way therefore returns before any key data reaches the token.
 */
#include "security/key_update.h"

#include <span>
#include <string>

#include "device/token_services.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_operations.h"
#include "proxy/proxy_result.h"

namespace ovix {
namespace {

constexpr std::size_t kKeyIdLength = 4;
constexpr std::size_t kMaxFactorLength = 20;
constexpr std::string_view kWholeList = "0000";
constexpr std::string_view kSystemId = "00";
// Both limits count hex characters, two to a byte.
constexpr std::size_t kMaxOneKeyData = 255;
constexpr std::size_t kMaxListData = 1023;

}  // namespace

int UpdateKey(std::string_view key_id, std::string_view factor) {
  if (key_id.size() != kKeyIdLength || factor.size() > kMaxFactorLength) return kBadArgument;
  std::string random;
  if (int result = GetRand(kRandomFactorBytes, random); result != kOk) return result;
  // For a single key the span points at the parameter itself, which outlives the loop.
  const std::span<const std::string_view> keys = key_id == kWholeList
                                                      ? std::span<const std::string_view>(kKeyIdentifiers)
                                                      : std::span<const std::string_view>(&key_id, 1);
  OvixDevice& device = Device();
  const std::string disk = device.Snapshot().number_text;
  std::string key_data;
  for (std::string_view key : keys) {
    const std::string header = KeyUpdateCommandHeader(key);
    std::string update;
    std::uint32_t code = UpdateKey(Proxy(),
                                   {.disk = disk, .command_header = header, .random = random, .key_id = key,
                                    .system_id = kSystemId, .factor = factor},
                                   update);
    // ProxyResult also records the code as the last error; the first failure ends the run and
    // drops the updates gathered so far.
    if (ProxyResult(code) != kOk) return kProxyFailed;
    // Longer key data is more than the token's command was made for.
    if (update.size() > kMaxOneKeyData) return kBadArgument;
    key_data += update;
  }
  // The limit per key does not ensure this one: nine updates of 255 characters would make 2295.
  if (key_data.size() > kMaxListData) return kBadArgument;
  return RecordStatus(device.WriteCommand(Command::kUpdateKey, 0, 0, HexToBytes(key_data)));
}

}  // namespace ovix
