// What the tests of the stock, proxy, scan and text commands share: a world whose runs
// must succeed, and tables of runs whose cases differ only in their words.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/ovix_runner.h"

namespace ovix::tool_tests {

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
