// Unit tests of proxy-backed exports: the library's proxy client talks to a scripted
// loopback proxy, and the token (where one is needed) is a scripted transport.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_proxy.h"
#include "support/token_fixture.h"

namespace ovix::testing {

// "<name>value</name>".
std::string Element(std::string_view name, std::string_view value);
// A reply whose XML holds the given elements under a root.
ProxyReply ReplyWith(std::initializer_list<std::string> elements);
// The names of a request body's elements, in order, the root and TAG included.
std::vector<std::string> ElementNames(std::string_view request);
// The text of the first element `name` of a request.
std::string ElementText(std::string_view request, std::string_view name);

class ProxyTest : public TokenTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  ScriptedProxy proxy;
};

}  // namespace ovix::testing
