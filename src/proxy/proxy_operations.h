// Operations that put the proxy to work for the caller: relays of single requests,
// the issue of the nine key updates, management ciphertexts, and the mutual
// authentication of proxy and token. Arguments are present; lengths and digit
// classes are checked here, before anything is sent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/export_support.h"

namespace ovix {

// Sizes of the caller's buffers, NUL included.
inline constexpr std::size_t kShortResultSize = 1024;
inline constexpr std::size_t kKeyUpdatesSize = 9 * 255 + 1;
inline constexpr std::size_t kManagementCiphertextSize = 6144;
// Ciphertexts of data are at most twice the data and a block per chunk.
inline std::size_t DataResultSize(std::string_view data) { return 2 * data.size() + 64; }

// Keys renewed together, in this order.
inline constexpr std::array<std::string_view, 9> kKeyIdentifiers = {
    "3900", "3901", "1300", "2353", "3600", "3000", "3001", "3002", "3003"};
// "84d4" + key identifier + "14".
std::string KeyUpdateCommandHeader(std::string_view key_id);

int NetRequestInsideAuth(std::string_view disk, CallerText& out);
int NetCheckInsideAuth(std::string_view disk, std::string_view random, std::string_view encrypted,
                       CallerText& out);
int NetIssueUpdateKey(std::string_view disk, std::string_view factor, std::string_view random,
                      CallerText& out);
int NetGenerateManageMw(std::string_view disk, std::string_view data, CallerText& out);
int NetGenerateManageSafeMw(std::uint8_t kind, std::string_view disk, std::string_view data,
                            std::string_view factor, CallerText& out);
int NetGenerateUpdateInvoTypeMw(std::uint8_t first, std::uint8_t second, std::uint8_t kind,
                                std::string_view disk, std::string_view data, std::string_view factor,
                                CallerText& out);
int QueryState(std::string_view disk, CallerText& out);
int ChangeState(std::string_view disk, std::uint8_t state, CallerText& out);
int DataEncrypt(std::string_view key_id, std::string_view disk, std::string_view data,
                std::string_view factor, CallerText& out);
int DataDecrypt(std::string_view key_id, std::string_view disk, std::string_view data,
                std::string_view factor, CallerText& out);

// With the open token.
int CheckProxy(std::uint8_t key_type);
int CheckDisk(CallerText& out);

}  // namespace ovix
