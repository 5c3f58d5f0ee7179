/*
 * Builds a message as tagged lines inside a root element that the constructor opens and Finish
 * closes, so Finish comes last, moving the text out.
 */
#include "proxy/message_body.h"

#include "proxy/proxy_client.h"

namespace ovix {

MessageBody::MessageBody(std::string_view root, std::string_view tag) : root_(root) {
  body_ = "<?XML VERSION=\"1.0\"?>\r\n<" + root_ + ">\r\n";
  Text("TAG", tag);
}

MessageBody& MessageBody::Text(std::string_view name, std::string_view value) {
  body_.append("<").append(name).append(">").append(value);
  body_.append("</").append(name).append(">\r\n");
  return *this;
}

MessageBody& MessageBody::Number(std::string_view name, int value) {
  return Text(name, std::to_string(value));
}

// Puts four zeros in front whatever the length: "12" becomes "000012".
MessageBody& MessageBody::DiskNumber(std::string_view name, std::string_view disk) {
  return Text(name, "0000" + std::string(disk));
}

std::string MessageBody::Finish() && {
  body_.append("</").append(root_).append(">\r\n").append(kEndMarker);
  return std::move(body_);
}

}  // namespace ovix
