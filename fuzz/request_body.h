// A request body exactly as the library writes it (upper-cased whole, so the prolog too),
// from its message, TAG and values in the order of the message's layout.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "proxy/message_layouts.h"

namespace ovix::fuzz {

inline std::string RequestBody(sim::proxy::Message message, std::string_view tag, std::span<const std::string> values) {
  const std::string& root = sim::proxy::GbkRootName(message);
  std::string body = "<?XML VERSION=\"1.0\"?>\r\n<" + root + ">\r\n<TAG>" + std::string(tag) + "</TAG>\r\n";
  const sim::proxy::MessageLayout& layout = sim::proxy::LayoutOf(message);
  for (std::size_t index = 0; index < layout.elements.size(); ++index) {
    const std::string& name = sim::proxy::GbkName(layout.elements[index].element);
    body += "<" + name + ">" + values[index] + "</" + name + ">\r\n";
  }
  return body + "</" + root + ">\r\n<!--OVER-->";
}

}  // namespace ovix::fuzz
