// The texts, records and secrets that ovix takes from standard input ("-") or from a
// file (--file), so that none of them needs the command line, where ps shows it; and the
// one standard input that two options cannot both have.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

// Adds to the token's world the two other ways for a text to reach ovix, a file in the world's
// directory and a pipe.
class StandardInput : public OperationsWorld {
 protected:
  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = directory_.path() / name;
    // Binary mode keeps line endings as given, and the unnamed stream closes at once, so the file
    // is complete before ovix opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // ovix with `input` on a pipe as its standard input.
  OvixOutcome WithInput(const std::vector<std::string>& arguments, const std::string& input) const {
    // The pipe owns the end that ovix reads from, so it has to live until RunOvix has returned.
    const InputPipe pipe(input);
    return RunOvix(arguments, WorldEnvironment(), 60, pipe.read_end());
  }

  std::string SucceedWithInput(const std::vector<std::string>& arguments, const std::string& input) const {
    const OvixOutcome outcome = WithInput(arguments, input);
    EXPECT_EQ(outcome.exit_status, 0) << ::testing::PrintToString(arguments) << ": " << outcome.err;
    return outcome.out;
  }
};

TEST_F(StandardInput, TextsComeFromStandardInputOrAFileAsFromTheCommandLine) {
  const std::string secret = "a secret that ps must not show";
  const std::string cipher_line = Succeed({"token-crypt", "encrypt", secret});
  // One line ending after the text, "\n" or "\r\n", is not part of it: all these ways must give
  // the cipher line that the bare argument gave.
  EXPECT_EQ(SucceedWithInput({"token-crypt", "encrypt", "-"}, secret + "\n"), cipher_line);
  EXPECT_EQ(SucceedWithInput({"token-crypt", "encrypt", "--file", "-"}, secret + "\r\n"), cipher_line);
  EXPECT_EQ(Succeed({"token-crypt", "encrypt", "--file", WriteFile("secret", secret)}), cipher_line);
  // Cuts the value out of "label: value" and its newline. The 2 stands for the blank and the
  // newline: in "x: AB\n" the size is 6 and the blank is at 2, which leaves two characters from
  // index 3.
  const std::string cipher = cipher_line.substr(cipher_line.find(' ') + 1, cipher_line.size() - cipher_line.find(' ') - 2);
  EXPECT_EQ(Succeed({"token-crypt", "decrypt", "--file", WriteFile("cipher", cipher + "\n")}), "text: " + secret + "\n");

  const std::string encrypted = Succeed({"proxy", "encrypt", "3000", "00112233"});
  EXPECT_EQ(SucceedWithInput({"proxy", "encrypt", "3000", "--file", "-"}, "00112233\n"), encrypted);
  EXPECT_EQ(SucceedWithInput({"proxy", "encrypt", "3000", "-"}, "00112233"), encrypted);

  EXPECT_EQ(SucceedWithInput({"scan", "plain-check", "--file", "-"}, "123456789\n"), "check: 1\n");
  // A digest is of the bytes as they come, so the NUL is read like any other and the digest is
  // reported as a file's.
  EXPECT_EQ(SucceedWithInput({"md5", "--file", "-"}, std::string("ab\0c", 4)),
            "md5: B86FC6B051F63D73DE262D4C34E3A0A9\nof:  file\n");

  const std::string key = "0102030405060708090A0B0C";
  SucceedWithInput({"common", "write", key, "-"}, "from a pipe\n");
  // The length of 11 is that of "from a pipe" alone, so the newline from the pipe was not stored.
  EXPECT_EQ(Succeed({"common", "read", key}), "key:     " + key + "\ncontent: from a pipe\nlength:  11\n");

  // The record is read as a record file is, comments and all.
  const std::string record = "# a record on standard input\n" + std::string(280, '0') + "\n";
  EXPECT_NE(SucceedWithInput({"issue", "--type", "4", "-"}, record).find("key:"), std::string::npos);
}

TEST_F(StandardInput, StandardInputIsOneOptionsAndABadOneIsNamed) {
  const std::string pin = token_.pin + "\n";
  // Both the text to sign and the PIN are asked for from standard input here, although the input
  // given would be a proper PIN.
  const std::vector<std::string> sign = {"sign", "--type", "4", std::string(20, '0'), "--date", "20261222", "-",
                                         "--pin-file", "-"};
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exit_status;
    std::string error;
  };
  // Status 2 means that the command line itself cannot work, whatever the input holds; 7 means
  // that the input was looked for and was missing or unfit. The messages name the options or
  // arguments in conflict, or the line at fault.
  const std::vector<Case> cases = {
      {sign, pin, 2, "ovix sign: both --pin-file and text name standard input (-): only one of them can have it\n"},
      {{"issue", "--type", "4", "-", "--pin-file", "-"}, pin, 2,
       "ovix issue: both --pin-file and the record file name standard input (-): only one of them can have it\n"},
      {{"manage", "declare", "--mode", "2", "-", "-"}, "00", 2,
       "ovix manage declare: both first and second name standard input (-): only one of them can have it\n"},
      {{"convert", "asc2hex", "-"}, std::string("A\0B", 3), 7,
       "ovix convert asc2hex: standard input holds a NUL byte, which no text for the library can carry\n"},
      {{"issue", "--type", "4", "-"}, "00 zz\n", 7,
       "ovix issue: the record on standard input, line 1: 'z' is not a hex digit\n"},
      {{"scan", "check", "4", "--file", (directory_.path() / "missing").string()}, "", 7,
       "ovix scan check: cannot read " + (directory_.path() / "missing").string() + ": No such file or directory\n"},
      {{"scan", "check", "4"}, "", 2, "ovix scan check: give code or --file PATH\n"},
  };
  for (const Case& test : cases) {
    const OvixOutcome outcome = WithInput(test.arguments, test.input);
    EXPECT_EQ(outcome.exit_status, test.exit_status) << ::testing::PrintToString(test.arguments);
    EXPECT_EQ(outcome.err, test.error);
    EXPECT_EQ(outcome.out, "");
  }
  // Two of the cases try to issue an invoice. The count of 0 shows that they were refused before
  // anything was issued, not merely reported as failed.
  const OvixOutcome summary = Ovix({"summary"});
  EXPECT_NE(summary.out.find("type=4  issued=0"), std::string::npos) << "nothing reached the token: " << summary.out;
}

}  // namespace
}  // namespace ovix::tool_tests
