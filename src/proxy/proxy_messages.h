// The eleven requests the proxy understands. Each connects when needed, sends its
// body with a new TAG and takes its result from the reply. Results are 0, a transport
// code, an element search code, or the proxy's own error number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proxy/proxy_client.h"

namespace ovix {

// The authentication requests leave `result` alone unless they succeed; every other
// request starts by clearing it, and a failure leaves what was taken before it.
std::uint32_t RequestInsideAuth(ProxyClient& proxy, std::string_view disk, std::string& random);
std::uint32_t InsideAuth(ProxyClient& proxy, std::string_view disk, std::string_view random,
                         std::string_view encrypted_random, int auth_type, std::string& result);
std::uint32_t ExternalAuth(ProxyClient& proxy, std::string_view disk, std::string_view random,
                           int auth_type, int key_type, std::string& encrypted_random);
std::uint32_t SecureCommand(ProxyClient& proxy, std::string_view disk, std::string_view process_key_factor,
                            int auth_type, std::string_view data, std::string& result);

// Data of any length travels in chunks of 16384 characters; the chunks' results are
// concatenated.
std::uint32_t EncryptData(ProxyClient& proxy, std::string_view disk, std::string_view factor,
                          std::string_view data, std::string_view key_id, std::string& result);
std::uint32_t DecryptData(ProxyClient& proxy, std::string_view disk, std::string_view factor,
                          std::string_view data, std::string_view key_id, std::string& result);

struct KeyUpdateRequest {
  std::string_view disk;
  std::string_view command_header;
  std::string_view random;
  std::string_view key_id;
  std::string_view system_id;
  std::string_view factor;
};
// The result is the command header, the key ciphertext and the MAC, one after another.
std::uint32_t UpdateKey(ProxyClient& proxy, const KeyUpdateRequest& request, std::string& result);

struct LongCodeScan {
  std::string_view user_name;
  std::string_view system_id;
  std::string_view disk;
  std::string_view invoice_date;
  int application_type = 0;
  std::string_view taxpayer_id;
  std::string_view tax_office;
  std::string_view tax_control_code;
  std::string_view disk_state;
};
std::uint32_t LongCodeScanAuth(ProxyClient& proxy, const LongCodeScan& scan, std::string& result);

struct ShortCodeScan {
  std::string_view disk;
  std::string_view invoice_date;
  int application_type = 0;
  std::string_view taxpayer_id;
  std::string_view tax_office;
  std::string_view invoice_plain_text;
  std::string_view tax_control_code;
};
std::uint32_t ShortCodeScanAuth(ProxyClient& proxy, const ShortCodeScan& scan, std::string& result);

std::uint32_t QueryDiskState(ProxyClient& proxy, std::string_view disk, std::string& result);
std::uint32_t ChangeDiskState(ProxyClient& proxy, std::string_view disk, int state, std::string& result);

}  // namespace ovix
