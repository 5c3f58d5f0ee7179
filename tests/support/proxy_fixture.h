// Unit tests of proxy-backed exports: the library's proxy client talks to a scripted
// loopback proxy, and the token (where one is needed) is a scripted transport.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_proxy.h"
#include "support/token_fixture.h"

namespace ovix::testing {

// The disk number of the token that TokenTest::OpenToken opens, as requests carry it.
inline constexpr char kOpenTokenWireDisk[] = "0000123456789012";
// Random bytes for the token to answer a random request with.
inline const std::vector<std::uint8_t> kTokenRandom = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                                       0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};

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
