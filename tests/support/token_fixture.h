// Unit tests of exported device operations: the library's device object runs over a
// scripted transport, with the token opened (application 0) unless a test says not.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_transport.h"

namespace ovix::testing {

class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the token as OX_OpenApp does and forgets the exchanges that took.
  void OpenToken();
  // Closes the device without a close command, as after a fresh load.
  void ForgetToken();

  std::string LastErrorText() const;

  ScriptedTransport token;
};

}  // namespace ovix::testing
