// Request bodies and their content types come from any client of the proxy: whatever
// the bytes, the parser must answer with one of its error numbers, and what it accepts
// must be exactly a body as the library writes it, rebuilt from what was taken out.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "proxy/error_numbers.h"
#include "proxy/gbk.h"
#include "proxy/reply.h"
#include "proxy/request_parser.h"
#include "request_body.h"

namespace {

using namespace ovix::sim::proxy;

using ovix::fuzz::RequestBody;
using ovix::fuzz::Require;

constexpr std::string_view kContentType = "text/html;charset=GBK";

std::string QueryBody() {
  const std::string values[] = {"0000661234567890"};
  return RequestBody(Message::kQueryDiskState, "0123456789ABCDEF", values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const ParsedRequest parsed = ParseRequest(kContentType, input);
  Require(parsed.error == kNoError || (parsed.error >= kNotARequest && parsed.error <= kWrongForm));
  if (parsed.error == kNoError) {
    Require(parsed.request.values.size() == LayoutOf(parsed.request.message).elements.size());
    Require(RequestBody(parsed.request.message, parsed.request.tag, parsed.request.values) == input);
  }
  const std::string reply =
      ReplyBody(parsed.request.tag, Refusal(parsed.error == kNoError ? kWrongForm : parsed.error));
  Require(IsGbk(reply) && reply.ends_with(kEndMarker));

  // The same bytes as a content type, on a body that is right.
  const ErrorNumber type_error = ParseRequest(input.substr(0, 256), QueryBody()).error;
  Require(type_error == kNoError || type_error == kNotARequest);
  return 0;
}
