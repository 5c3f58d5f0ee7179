// Proxy replies are outside input: element finding and the error element must take
// any bytes without reading or writing out of bounds, and what they find must come
// from the reply itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "proxy/message_names.h"
#include "proxy/reply_elements.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {ovix::gbk::kRandomNumber, ovix::gbk::kError, ovix::gbk::kMac,
                                std::string_view("TAG"), std::string_view("")}) {
    std::string text = "untouched";
    const std::uint32_t code = ovix::FindElement(reply, name, text);
    if (code == 0) {
      const std::string opening = "<" + std::string(name) + ">";
      ovix::fuzz::Require(reply.find(opening + text) != std::string_view::npos);
    } else {
      ovix::fuzz::Require(code == ovix::kProxyNoOpeningTag || code == ovix::kProxyNoClosingTag);
      ovix::fuzz::Require(text == "untouched");
    }
  }
  (void)ovix::ReplyError(reply);
  return 0;
}
