/*
 * Builds reply bodies as text, with success and error replies sharing one envelope, so both end in
 * the marker. Names come from the GBK tables, and values are copied in byte for byte.
 */
#include "proxy/reply.h"

#include <cstdio>

namespace ovix::sim::proxy {
namespace {

void AppendElement(std::string& body, std::string_view name, std::string_view value) {
  body.append("<").append(name).append(">").append(value).append("</").append(name).append(">\r\n");
}

// Eight digits hold the largest 32-bit number, and the ninth char its terminator; 26 becomes "1A".
std::string HexNumber(std::uint32_t number) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", number);
  return text;
}

std::string Envelope(std::string_view tag, std::string_view elements) {
  std::string body = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>\r\n";
  AppendElement(body, "TAG", tag);
  body.append(elements).append("</ROOT>\r\n").append(kEndMarker);
  return body;
}

}  // namespace

// An error wins: elements set beside it are not written.
std::string ReplyBody(std::string_view tag, const Answer& answer) {
  if (answer.error != kNoError) return ErrorReplyBody(tag, answer.error);
  std::string elements;
  for (const auto& [element, value] : answer.elements) AppendElement(elements, GbkName(element), value);
  return Envelope(tag, elements);
}

std::string ErrorReplyBody(std::string_view tag, std::uint32_t number) {
  std::string element;
  AppendElement(element, GbkName(Element::kError), HexNumber(number));
  return Envelope(tag, element);
}

}  // namespace ovix::sim::proxy
