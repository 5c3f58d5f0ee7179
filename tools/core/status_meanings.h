// What the library's result codes and last statuses mean, from the one table of
// results, status words, library codes and proxy error numbers (data/meanings.tsv) that
// every message and exit status uses.
#pragma once

#include <cstdint>
#include <string>

namespace ovix::tool {

// What kind of failure a result and its last status are: an exit status is chosen from it.
enum class MeaningClass { kFailure, kArgument, kPin, kAuthentication, kNoToken, kProxy, kRefused };

// The meaning of a failed call: its result code and the last status it left. A proxy
// failure (-4) reads the status as the proxy's error number or transport code, any other
// result as a token status word or a library code. Empty when nobody documents it.
std::string StatusMeaning(int result, std::uint32_t status);

// What a result code itself says.
std::string ResultMeaning(int result);

// The class of a failed call. A result the table names decides by itself where the
// status cannot say more (no token, a bad argument); otherwise the status decides, and one
// the table does not know is a refusal by the token, or a failing proxy after -4.
MeaningClass ClassOf(int result, std::uint32_t status);

}  // namespace ovix::tool
