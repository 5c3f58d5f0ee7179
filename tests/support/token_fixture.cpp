/*
 * Puts the library's device on the fixture's scripted transport for one test and closes it on both
 * sides of the test, so no open state carries over.
 */
#include "support/token_fixture.h"

#include "device/transport_for_testing.h"
#include "library.h"
#include "ovixbase.h"

namespace ovix::testing {

void TokenTest::SetUp() {
  UseTransportForTesting(&token);
  ForgetToken();
}

void TokenTest::TearDown() {
  ForgetToken();
  // `token` goes away with the fixture, so its address must not stay installed.
  UseTransportForTesting(nullptr);
}

void TokenTest::OpenToken() {
  token.Expect({.data = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12}});
  char reply[513];
  ASSERT_EQ(OX_OpenApp(0, reply), 0);
  token.sent.clear();
}

void TokenTest::ForgetToken() {
  Device().Close();
  Device().ForgetApplication();
}

std::string TokenTest::LastErrorText() const {
  char text[16];
  OX_GetLastErr(text);
  return text;
}

}  // namespace ovix::testing
