// What the tests of the stock, proxy, scan and text commands share: a world whose runs
// must succeed, and tables of runs whose cases differ only in their words.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/ovix_runner.h"

namespace ovix::tool_tests {

// A loopback port that nothing listens on: bound for a moment, then given back.
inline int ClosedPort() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(listener);
  return ntohs(address.sin_port);
}

struct ExpectedOutcome {
  std::vector<std::string> arguments;
  int exit_status;
  // On success all of stdout; on failure the start of the one line on stderr, with
  // nothing on stdout.
  std::string output;
};

using OvixRun = std::function<OvixOutcome(const std::vector<std::string>&)>;

inline void ExpectOutcomes(const std::vector<ExpectedOutcome>& cases, const OvixRun& run) {
  for (const ExpectedOutcome& expected : cases) {
    const OvixOutcome outcome = run(expected.arguments);
    const std::string name = ::testing::PrintToString(expected.arguments);
    EXPECT_EQ(outcome.exit_status, expected.exit_status) << name << ": " << outcome.err;
    if (expected.exit_status == 0) {
      EXPECT_EQ(outcome.out, expected.output) << name;
      continue;
    }
    EXPECT_TRUE(outcome.err.starts_with(expected.output)) << name << ": " << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << name;
  }
}

// A world whose runs are expected to succeed.
class OperationsWorld : public ToolWorld {
 protected:
  // What ovix printed; the test fails when it did not succeed.
  std::string Succeed(const std::vector<std::string>& arguments) const {
    const OvixOutcome outcome = Ovix(arguments);
    EXPECT_EQ(outcome.exit_status, 0) << ::testing::PrintToString(arguments) << ": " << outcome.err;
    return outcome.out;
  }
  OvixRun Runner() const {
    return [this](const std::vector<std::string>& arguments) { return Ovix(arguments); };
  }
};

}  // namespace ovix::tool_tests
