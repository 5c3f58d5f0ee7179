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

namespace {

using namespace ovix::sim::proxy;

using ovix::fuzz::Require;

constexpr std::string_view kContentType = "text/html;charset=GBK";

std::string Rebuilt(const Request& request) {
  const std::string& root = GbkRootName(request.message);
  std::string body = "<?XML VERSION=\"1.0\"?>\r\n<" + root + ">\r\n<TAG>" + request.tag + "</TAG>\r\n";
  const MessageLayout& layout = LayoutOf(request.message);
  for (std::size_t index = 0; index < layout.elements.size(); ++index) {
    const std::string& name = GbkName(layout.elements[index].element);
    body += "<" + name + ">" + request.values[index] + "</" + name + ">\r\n";
  }
  return body + "</" + root + ">\r\n<!--OVER-->";
}

std::string QueryBody() {
  const std::string& root = GbkRootName(Message::kQueryDiskState);
  const std::string& disk = GbkName(Element::kDiskNumber);
  return "<?XML VERSION=\"1.0\"?>\r\n<" + root + ">\r\n<TAG>0123456789ABCDEF</TAG>\r\n<" + disk +
         ">0000661234567890</" + disk + ">\r\n</" + root + ">\r\n<!--OVER-->";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const ParsedRequest parsed = ParseRequest(kContentType, input);
  Require(parsed.error == kNoError || (parsed.error >= kNotARequest && parsed.error <= kWrongForm));
  if (parsed.error == kNoError) {
    Require(parsed.request.values.size() == LayoutOf(parsed.request.message).elements.size());
    Require(Rebuilt(parsed.request) == input);
  }
  const std::string reply =
      ReplyBody(parsed.request.tag, Refusal(parsed.error == kNoError ? kWrongForm : parsed.error));
  Require(IsGbk(reply) && reply.ends_with(kEndMarker));

  // The same bytes as a content type, on a body that is right.
  const ErrorNumber type_error = ParseRequest(input.substr(0, 256), QueryBody()).error;
  Require(type_error == kNoError || type_error == kNotARequest);
  return 0;
}
