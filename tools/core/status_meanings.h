// What the library's result codes and last statuses mean, from the one table of
// status words, library codes and proxy error numbers that every message uses.
#pragma once

#include <cstdint>
#include <string>

namespace ovix::tool {

// The meaning of a failed call: its result code and the last status it left. A proxy
// failure (-4) reads the status as the proxy's error number or transport code, any other
// result as a token status word or a library code. Empty when nobody documents it.
std::string StatusMeaning(int result, std::uint32_t status);

// What a result code itself says.
std::string ResultMeaning(int result);

}  // namespace ovix::tool
