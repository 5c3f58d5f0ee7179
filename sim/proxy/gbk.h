// The proxy speaks GBK: request bodies are checked as GBK and element names are
// compared and written as GBK bytes.
#pragma once

#include <string>
#include <string_view>

namespace ovix::sim::proxy {

// Every byte sequence of `bytes` is a GBK character.
bool IsGbk(std::string_view bytes);

// `utf8` in GBK; throws std::logic_error for text that GBK cannot write, which only a
// name in this source could be.
std::string ToGbk(std::string_view utf8);

}  // namespace ovix::sim::proxy
