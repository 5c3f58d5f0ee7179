// Text that roff would take for requests or escapes prints as written in a manual page.
#include "reference/roff.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "reference/manual_pages.h"

namespace ovix::tool_tests {
namespace {

TEST(Roff, EscapesWhatRoffWouldRead) {
  struct Case {
    std::string text;
    std::string roff;
  };
  const std::vector<Case> cases = {
      {".TH gone", "\\&.TH gone"},
      {"'br", "\\&'br"},
      {"a\\fBb", "a\\efBb"},
      {"--new-pin-file", "\\-\\-new\\-pin\\-file"},
      {"one\n.SH two\n\nthree", "one\n\\&.SH two\n\\&\nthree"},
      {"in the .middle's", "in the .middle's"},
  };
  for (const Case& test : cases) EXPECT_EQ(reference::Roff(test.text), test.roff) << test.text;
}

// The page groff prints for a command whose texts are all hostile to roff.
TEST(Roff, ACommandPagePrintsItsTextsAsWritten) {
  CLI::App app{"test program"};
  CLI::App* command = app.add_subcommand("odd", "first line\n.SH FAKE\n'br\nback\\slash and -dash");
  command->add_option("--file", "\\fIitalic? .no")->option_text("FILE");
  reference::ProgramManual manual;
  manual.program = "prog";
  manual.version = "1.0";
  manual.date = "2026-12-25";
  const std::string path = ::testing::TempDir() + "roff_test_page.1";
  std::ofstream(path) << reference::CommandPage(*command, manual);
  FILE* groff = popen(("groff -man -Tutf8 -ww " + path + " 2>&1 | col -b").c_str(), "r");
  ASSERT_NE(groff, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, groff)) > 0;) out.append(buffer, read);
  EXPECT_EQ(pclose(groff), 0);
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  // Filled text joins the lines; none was read as a request.
  EXPECT_NE(out.find("First line.  .SH FAKE 'br back\\slash and -dash"), std::string::npos) << out;
  EXPECT_NE(out.find("\\fIitalic? .no"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAKE\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ovix::tool_tests
