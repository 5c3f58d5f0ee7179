// What a message answers, and the GBK reply body that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proxy/error_numbers.h"
#include "proxy/message_layouts.h"

namespace ovix::sim::proxy {

struct Answer {
  ErrorNumber error = kNoError;
  std::vector<std::pair<Element, std::string>> elements;  // when there is no error
};

inline Answer Refusal(ErrorNumber error) { return Answer{error, {}}; }
inline Answer Result(Element element, std::string value) { return Answer{kNoError, {{element, std::move(value)}}}; }

inline constexpr std::string_view kEndMarker = "<!--OVER-->";

// The prolog, the root, the TAG, the answer's elements (or its error), the closing root
// and the end marker.
std::string ReplyBody(std::string_view tag, const Answer& answer);
// The same with "错误" and `number` in hex as the only element, whatever the number.
std::string ErrorReplyBody(std::string_view tag, std::uint32_t number);

}  // namespace ovix::sim::proxy
