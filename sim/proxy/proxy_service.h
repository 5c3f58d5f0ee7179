// A request body in, a reply body out: the proxy without its HTTP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/state_store.h"

namespace ovix::sim::proxy {

// The message's answer, or the refusal of a wrong request.
std::string AnswerRequest(StateStore& store, std::string_view content_type, std::string_view body);

// The refusal with `number`, without doing the request.
std::string RefuseRequest(std::string_view content_type, std::string_view body, std::uint32_t number);

}  // namespace ovix::sim::proxy
