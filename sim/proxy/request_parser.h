// Strict reading of a request body: exactly what the library writes, or an error number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "proxy/error_numbers.h"
#include "proxy/message_layouts.h"

namespace ovix::sim::proxy {

struct Request {
  Message message{};
  std::string tag;                  // set as soon as the TAG line is read, so that refusals carry it
  std::vector<std::string> values;  // in the order of the message's elements

  // The value of an element of the message.
  std::string_view Value(Element element) const;
};

struct ParsedRequest {
  ErrorNumber error = kNoError;
  Request request;
};

// `content_type` is the request's Content-Type header, `body` its body as received.
ParsedRequest ParseRequest(std::string_view content_type, std::string_view body);

}  // namespace ovix::sim::proxy
