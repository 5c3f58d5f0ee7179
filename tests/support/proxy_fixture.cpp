/*
 * Builds XML replies for the scripted proxy, picks element names and text out of recorded
 * requests, and ties the library's proxy client to that proxy. The proxy already listens when
 * SetUp runs, so its port can be handed over there. TearDown disconnects the client before the
 * token fixture is taken down.
 */
#include "support/proxy_fixture.h"

#include <regex>

#include "ovixbase.h"

namespace ovix::testing {

std::string Element(std::string_view name, std::string_view value) {
  return "<" + std::string(name) + ">" + std::string(value) + "</" + std::string(name) + ">";
}

ProxyReply ReplyWith(std::initializer_list<std::string> elements) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<REPLY>\r\n";
  for (const std::string& element : elements) xml += element + "\r\n";
  return NormalReply(xml + "</REPLY>\r\n");
}

std::vector<std::string> ElementNames(std::string_view request) {
  const std::string body(BodyOf(request));
  // A name may not start with "/", "?" or "!", which leaves out closing tags, the XML declaration
  // and comments.
  static const std::regex kOpeningTag("<([^/?!][^>]*)>");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kOpeningTag); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

std::string ElementText(std::string_view request, std::string_view name) {
  const std::string opening = "<" + std::string(name) + ">";
  const std::string closing = "</" + std::string(name) + ">";
  std::size_t begin = request.find(opening);
  if (begin == std::string_view::npos) return "<missing>";
  begin += opening.size();
  // Without a closing tag the text runs to the end of the request.
  return std::string(request.substr(begin, request.find(closing, begin) - begin));
}

void ProxyTest::SetUp() {
  TokenTest::SetUp();
  char address[] = "127.0.0.1";
  char path[] = "/proxy";
  OX_SetAddr(address, proxy.port(), path);
}

void ProxyTest::TearDown() {
  OX_DisconnectProxy();
  TokenTest::TearDown();
}

}  // namespace ovix::testing
