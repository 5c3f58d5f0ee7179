// ovix's exit status tells a script the class of a failure, so that it can retry a
// token that was not there and stop before a refused PIN locks the token; with --json the
// same failure is one JSON document on stdout as well as its one line on stderr.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

struct ClassCase {
  std::string cause;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // over the world's
  int exit_status;
  std::string command;
  std::string error_start = command + ": ";  // CLI11's own errors name only ovix
};

class ExitStatusClasses : public ToolWorld {
 protected:
  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = directory_.path() / name;
    std::ofstream(path) << content;
    return path;
  }

  OvixOutcome Run(const ClassCase& test, bool json) const {
    std::map<std::string, std::string> environment = WorldEnvironment();
    for (const auto& [name, value] : test.environment) environment[name] = value;
    std::vector<std::string> arguments = test.arguments;
    if (json) arguments.push_back("--json");
    return RunOvix(arguments, environment);
  }

  // Once without --json and once with: the status, one line on stderr, and on stdout
  // nothing or one JSON document.
  void ExpectClass(const ClassCase& test) const {
    SCOPED_TRACE(test.cause);
    for (const bool json : {false, true}) {
      const OvixOutcome outcome = Run(test, json);
      EXPECT_EQ(outcome.exit_status, test.exit_status) << (json ? "--json: " : "") << outcome.err;
      EXPECT_TRUE(outcome.err.starts_with(test.error_start)) << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      if (!json) {
        EXPECT_EQ(outcome.out, "");
        continue;
      }
      EXPECT_TRUE(outcome.out.starts_with("{\"ovix_json\":1,\"error\":{\"command\":\"" + test.command + "\","))
          << outcome.out;
      EXPECT_TRUE(outcome.out.ends_with(",\"exit_status\":" + std::to_string(test.exit_status) + "}}\n")) << outcome.out;
      EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
    }
  }

  // The key of the first number of type 4's section, as requests name it.
  std::string FirstNumberKey() const {
    const integration::ProvisionedType& type = token_.Type(4);
    return type.section_code + std::string(2 * type.key_length_2 - 1, '0') + "1";
  }
};

TEST_F(ExitStatusClasses, EachClassOfFailureHasItsOwnStatusWithAndWithoutJson) {
  // Its number voided blank, so that voiding it again is refused.
  const OvixOutcome voided = Ovix({"void", "--type", "4", FirstNumberKey()});
  ASSERT_EQ(voided.exit_status, 0) << voided.err;
  const std::string wrong_pin = "99999999";
  const std::vector<ClassCase> cases = {
      {"a long code whose checksum does not match", {"scan", "check", "4", std::string(112, '0')}, {}, 1,
       "ovix scan check"},
      {"an option out of its range", {"random", "999"}, {}, 2, "ovix random", "ovix: count: "},
      {"a date that is no day", {"query", "--type", "4", "--date", "20260230"}, {}, 2, "ovix query"},
      {"no proxy set", {"pin", "unlock"}, {{"OVIX_PROXY", ""}}, 2, "ovix pin unlock"},
      {"a wrong PIN", {"pin", "check"}, {{"OVIX_PIN", wrong_pin}}, 3, "ovix pin check"},
      {"no token socket", {"status"}, {{"OVIX_TOKEN_SIM", (directory_.path() / "none.sock").string()}}, 4,
       "ovix status"},
      {"the proxy's port closed",
       {"proxy", "state", "--disk", token_.disk},
       {{"OVIX_PROXY", "127.0.0.1:" + std::to_string(ClosedPort())}},
       5,
       "ovix proxy state"},
      {"voiding twice", {"void", "--type", "4", FirstNumberKey()}, {}, 6, "ovix void"},
      {"a malformed record file", {"issue", "--type", "4", WriteFile("bad.hex", "zz\n")}, {}, 7, "ovix issue"},
      {"a missing PIN file", {"pin", "check", "--pin-file", (directory_.path() / "none").string()}, {}, 7,
       "ovix pin check"},
  };
  for (const ClassCase& test : cases) ExpectClass(test);

  // The PIN checked right while voiding; three wrong checks block it.
  const ClassCase blocked_pin = {"a blocked PIN", {"pin", "check"}, {{"OVIX_PIN", wrong_pin}}, 3, "ovix pin check"};
  for (int attempt = 0; attempt < 3; ++attempt) Run(blocked_pin, false);
  ExpectClass(blocked_pin);
  const OvixOutcome blocked = Run(blocked_pin, true);
  EXPECT_NE(blocked.out.find("\"result\":-1,\"last_error\":\"096983\",\"meaning\":\"the PIN is blocked\""),
            std::string::npos)
      << blocked.out;
}

TEST_F(ExitStatusClasses, AJsonFailureNamesTheCallItsResultAndWhatTheyMean) {
  std::map<std::string, std::string> environment = WorldEnvironment();
  environment["OVIX_PIN"] = "99999999";
  const OvixOutcome refused = RunOvix({"pin", "check", "--json"}, environment);
  EXPECT_EQ(refused.exit_status, 3);
  EXPECT_EQ(refused.out,
            "{\"ovix_json\":1,\"error\":{\"command\":\"ovix pin check\",\"message\":\"checking the PIN failed: result -1 "
            "(the token refused or failed), last error 0963c2: wrong PIN, 2 tries left\",\"result\":-1,"
            "\"last_error\":\"0963c2\",\"meaning\":\"wrong PIN, 2 tries left\",\"exit_status\":3}}\n");
  EXPECT_EQ(refused.err,
            "ovix pin check: checking the PIN failed: result -1 (the token refused or failed), last error 0963c2: "
            "wrong PIN, 2 tries left\n");

  const OvixOutcome command_line = Ovix({"random", "--json", "999"});
  EXPECT_EQ(command_line.exit_status, 2);
  EXPECT_EQ(command_line.out,
            "{\"ovix_json\":1,\"error\":{\"command\":\"ovix random\",\"message\":\"count: Value 999 not in range 0 to "
            "255\",\"result\":null,\"last_error\":null,\"meaning\":null,\"exit_status\":2}}\n");
  EXPECT_EQ(command_line.err, "ovix: count: Value 999 not in range 0 to 255 (see --help)\n");
}

// A message quotes what the user gave: in UTF-8 it stays readable in JSON, and bytes that
// are not UTF-8 come back as they were.
TEST_F(ExitStatusClasses, AJsonFailureKeepsTheUsersTextsReadable) {
  const struct {
    std::string socket;
    std::string in_json;
  } cases[] = {
      {"\xE4\xB8\xAD\xE6\x96\x87.sock", "\xE4\xB8\xAD\xE6\x96\x87.sock"},  // 中文
      {"\xC0\xAF.sock", "\\u00c0\\u00af.sock"},                              // an overlong "/"
      {"\xFF.sock", "\\u00ff.sock"},
  };
  for (const auto& test : cases) {
    const std::string socket = (directory_.path() / test.socket).string();
    const OvixOutcome outcome = RunOvix({"status", "--json", "--sim", socket}, WorldEnvironment());
    EXPECT_EQ(outcome.exit_status, 4) << outcome.err;
    EXPECT_NE(outcome.out.find("no simulated token answers at " + directory_.path().string() + "/" + test.in_json +
                               "\""),
              std::string::npos)
        << outcome.out;
  }
}

}  // namespace
}  // namespace ovix::tool_tests
