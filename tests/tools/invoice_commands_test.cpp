// The invoice type and invoicing commands: what `ovix issue` prints is what `ovix query`
// finds again, voiding and signing show in the stored state, and bad files, dates, keys
// and PINs stop a command with one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ovix_runner.h"

namespace ovix::tool_tests {
namespace {

// 140 bytes as a client would keep them: a comment, lower case, blanks between bytes,
// the two text fields filled and the lead byte at 124.
std::string RecordText() {
  // The mask keeps each filler value in one byte, so it prints as exactly two hex digits: index 36
  // gives 253 (fd), index 37 gives 260, which wraps to 04.
  std::vector<unsigned> bytes(140);
  for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = (index * 7 + 1) & 0xFF;
  const std::string short_text = "BUYER", long_text = "SELLER OF THE DAY";
  // Both text fields are cleared first, so the filler doesn't show behind the texts: BUYER takes
  // 20 to 24 of the field 20-31, the longer text 32 to 48 of the field 32-51, and zeros fill the
  // rest.
  for (std::size_t index = 20; index < 52; ++index) bytes[index] = 0;
  for (std::size_t index = 0; index < short_text.size(); ++index) bytes[20 + index] = short_text[index];
  for (std::size_t index = 0; index < long_text.size(); ++index) bytes[32 + index] = long_text[index];
  bytes[124] = 0x04;
  std::string text = "# a make-out record\n";
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Two digits, a blank and the terminating zero fill these four characters exactly.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", bytes[index]);
    text += digits;
    // After 16 bytes the line ends in a comment with the index of its first byte, the last of them
    // "# bytes 112 on". The 12 bytes left over from 140 get no such comment, and the return ends
    // their line. The short-file case below cuts the text at that last comment.
    if (index % 16 == 15) text += " # bytes " + std::to_string(index - 15) + " on\n";
  }
  return text + "\n";
}

// Every value of `key` in a JSON document, in order: a string without its quotes, or a
// number or flag as written.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  // The marker takes in the key's opening quote and the colon, so "key" doesn't match inside a
  // longer name such as "last_key". It expects JSON without a blank after the colon. Nesting is
  // ignored: matches come from any depth of the document.
  const std::string marker = "\"" + key + "\":";
  for (std::size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at)) {
    at += marker.size();
    if (json[at] == '"') {
      // The string is taken to end at the next quote, so this suits values without escaped quotes.
      const std::size_t end = json.find('"', at + 1);
      values.push_back(json.substr(at + 1, end - at - 1));
    } else {
      values.push_back(json.substr(at, json.find_first_of(",}]", at) - at));
    }
  }
  return values;
}

// The lines of a human report that list invoices, each "key=...  ...".
std::vector<std::string> InvoiceLines(const std::string& out) {
  std::vector<std::string> lines;
  // Searching again from at + 1 leaves the newline that ends one invoice line to be found as the
  // start of the next, so adjacent lines are both listed.
  for (std::size_t at = out.find("\n  key="); at != std::string::npos; at = out.find("\n  key=", at + 1)) {
    // Skipping three characters drops the newline and the two blanks, so an entry starts at "key="
    // and stops before its own newline.
    lines.push_back(out.substr(at + 3, out.find('\n', at + 1) - at - 3));
  }
  return lines;
}

// What one issue printed, kept to compare with later queries. cipher_text stays empty for a type
// that has only the numeric code; the first eight characters of issue_time are the day to query
// by.
struct Issued {
  std::string key;
  std::string numeric_code;
  std::string cipher_text;
  std::string issue_time;
};

// Every test compares keys with SectionKey, which works because issuing takes the section's
// numbers in order from 1; an extra Issue in a test shifts all the later keys of that type.
class InvoiceCommands : public ToolWorld {
 protected:
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = (directory_.path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the whole content is in
    // the file before a command gets its path. Writing to the same name again replaces the
    // content, which lets Issue reuse record.hex.
    std::ofstream(path) << content;
    return path;
  }

  // Issues a fresh RecordText and reads the result from the JSON output. A failed run is only an
  // EXPECT here, since ASSERT needs a function returning void; at(0) then throws if the output
  // lacks a value, and that ends the test.
  Issued Issue(int type, int kind = 0) {
    OvixOutcome outcome = Ovix({"issue", "--type", std::to_string(type), "--kind", std::to_string(kind),
                                WriteFile("record.hex", RecordText()), "--json"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    Issued issued;
    issued.key = JsonValues(outcome.out, "key").at(0);
    issued.numeric_code = JsonValues(outcome.out, "numeric_code").at(0);
    std::vector<std::string> cipher = JsonValues(outcome.out, "cipher_text");
    if (!cipher.empty()) issued.cipher_text = cipher.front();
    issued.issue_time = JsonValues(outcome.out, "issue_time").at(0);
    return issued;
  }

  // The key of number `number` of the type's section, as requests name it.
  std::string SectionKey(int type, int number) {
    // The number is written in decimal and padded with zeros to two digits a byte: with a second
    // key part of 4 bytes, number 2 becomes 00000002 after the section code.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", 2 * token_.Type(type).key_length_2, number);
    return token_.Type(type).section_code + digits;
  }
};

TEST_F(InvoiceCommands, IssuedInvoicesComeBackByDayOneALineWithTheCodesOfTheirIssue) {
  // A braced list is evaluated from left to right, so the first call surely gets number 1 and the
  // second number 2.
  const std::vector<Issued> issued = {Issue(4), Issue(4, 1)};
  EXPECT_EQ(issued[0].key, SectionKey(4, 1));
  EXPECT_EQ(issued[1].key, SectionKey(4, 2));
  EXPECT_EQ(issued[0].numeric_code.size(), 20u);
  EXPECT_EQ(issued[0].cipher_text.size(), 112u);
  // The day comes from the issue itself and not from the test's clock, so the query asks for the
  // day the invoice was stored under.
  const std::string day = issued[0].issue_time.substr(0, 8);

  OvixOutcome lines = Ovix({"query", "--type", "4", "--date", day});
  ASSERT_EQ(lines.exit_status, 0) << lines.err;
  const std::vector<std::string> invoices = InvoiceLines(lines.out);
  ASSERT_EQ(invoices.size(), 2u) << lines.out;
  for (std::size_t index = 0; index < invoices.size(); ++index) {
    // The invoices were issued with kinds 0 and 1, in that order, so the index is also the
    // expected kind. The whole line is compared, which fixes the order of the fields too.
    EXPECT_EQ(invoices[index], "key=" + issued[index].key + "  issue_time=" + issued[index].issue_time +
                                   "  kind=" + std::to_string(index) + "  state=issued  signed=no  uploaded=no" +
                                   "  numeric_code=" + issued[index].numeric_code +
                                   "  cipher_text=" + issued[index].cipher_text);
  }
  EXPECT_NE(lines.out.find("count:     2\n  voided:    0\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("first_key: " + issued[0].key + "\n  last_key:  " + issued[1].key), std::string::npos)
      << lines.out;

  // A type with only the numeric code, and a day without invoices.
  const Issued electronic = Issue(26);
  EXPECT_TRUE(electronic.cipher_text.empty());
  // The same day as both ends must still find the invoice: the range includes its two ends.
  OvixOutcome json = Ovix({"query", "--type", "26", "--from", day, "--to", day, "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  EXPECT_EQ(JsonValues(json.out, "numeric_code"), std::vector<std::string>{electronic.numeric_code});
  EXPECT_TRUE(JsonValues(json.out, "cipher_text").empty()) << json.out;
  // A day without invoices is an answer and not a failure: status 0, an empty list and a count of
  // 0.
  OvixOutcome empty = Ovix({"query", "--type", "4", "--date", "20300101", "--json"});
  ASSERT_EQ(empty.exit_status, 0) << empty.err;
  EXPECT_NE(empty.out.find("\"invoices\":[],"), std::string::npos) << empty.out;
  EXPECT_EQ(JsonValues(empty.out, "count"), std::vector<std::string>{"0"});
}

TEST_F(InvoiceCommands, VoidingAndSigningShowInTheStoredState) {
  // Type 7 names its invoices by a shorter first key part than it issues.
  const Issued first = Issue(7);
  const Issued second = Issue(7);
  // Stops here if the numbering is not as expected, since the blank void below relies on number 3
  // being the next one not issued.
  ASSERT_EQ(first.key, SectionKey(7, 1));
  const std::string day = first.issue_time.substr(0, 8);

  OvixOutcome sign = Ovix({"sign", "--type", "7", first.key, "--date", day, "CHECKED BY THE MORNING SHIFT"});
  ASSERT_EQ(sign.exit_status, 0) << sign.err;
  EXPECT_NE(sign.out.find("signed=yes"), std::string::npos) << sign.out;
  // The void time is 15:00:00 on the day of issue. The output must still show the original issue
  // time, so voiding changes the state and leaves that time alone.
  OvixOutcome voided = Ovix({"void", "--type", "7", second.key, "--time", day + "150000"});
  ASSERT_EQ(voided.exit_status, 0) << voided.err;
  EXPECT_NE(voided.out.find("key=" + second.key + "  issue_time=" + second.issue_time + "  kind=0  state=voided"),
            std::string::npos)
      << voided.out;
  // Number 3 was never issued, so voiding it uses it up without a record; it shows up as "blank"
  // instead of "voided" in the day's query.
  OvixOutcome blank = Ovix({"void", "--type", "7", SectionKey(7, 3)});
  ASSERT_EQ(blank.exit_status, 0) << blank.err;
  OvixOutcome again = Ovix({"void", "--type", "7", second.key});
  EXPECT_EQ(again.exit_status, 6);
  EXPECT_NE(again.err.find("last error 096985"), std::string::npos) << again.err;

  OvixOutcome day_query = Ovix({"query", "--type", "7", "--date", day, "--json"});
  ASSERT_EQ(day_query.exit_status, 0) << day_query.err;
  EXPECT_EQ(JsonValues(day_query.out, "key"), (std::vector<std::string>{first.key, second.key, SectionKey(7, 3)}));
  EXPECT_EQ(JsonValues(day_query.out, "state"), (std::vector<std::string>{"issued", "voided", "blank"}));
  EXPECT_EQ(JsonValues(day_query.out, "signed"), (std::vector<std::string>{"true", "false", "false"}));
  // JsonValues skips invoices that lack the field, so a single value for three invoices shows that
  // the unsigned ones carry no signature at all.
  EXPECT_EQ(JsonValues(day_query.out, "signature"), std::vector<std::string>{"CHECKED BY THE MORNING SHIFT"});
  EXPECT_EQ(JsonValues(day_query.out, "numeric_code"),
            (std::vector<std::string>{first.numeric_code, second.numeric_code}))
      << "a blank number has no codes";
  EXPECT_EQ(JsonValues(day_query.out, "count"), std::vector<std::string>{"3"});
  // The count of voided numbers takes in the blank one: one voided after issue and one voided
  // blank, out of three.
  EXPECT_EQ(JsonValues(day_query.out, "voided"), std::vector<std::string>{"2"});

  // A signature text of odd length ends its record a character past its length field,
  // and the records after it are still found.
  ASSERT_EQ(Ovix({"sign", "--type", "7", first.key, "--date", day, "ODD"}).exit_status, 0);
  OvixOutcome by_key = Ovix({"query", "--type", "7", "--key", first.key, "--date", day});
  ASSERT_EQ(by_key.exit_status, 0) << by_key.err;
  ASSERT_EQ(InvoiceLines(by_key.out).size(), 1u) << by_key.out;
  EXPECT_TRUE(InvoiceLines(by_key.out)[0].ends_with("signature=ODD")) << by_key.out;
  // The signed invoice comes first of three, so a reader that lost its place after the odd record
  // would miss the second and third keys.
  OvixOutcome all = Ovix({"query", "--type", "7", "--from", day, "--to", day, "--json"});
  ASSERT_EQ(all.exit_status, 0) << all.err;
  EXPECT_EQ(JsonValues(all.out, "key"), (std::vector<std::string>{first.key, second.key, SectionKey(7, 3)}));
  EXPECT_EQ(JsonValues(all.out, "signature"), std::vector<std::string>{"ODD"});
}

TEST_F(InvoiceCommands, BadRecordFilesStopTheIssueWithOneLineNamingTheFile) {
  const std::string record = RecordText();
  struct Case {
    std::string name;
    std::string content;  // no file at all when empty
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"missing.hex", "", "cannot read the record file " + (directory_.path() / "missing.hex").string() +
                              ": No such file or directory"},
      {"odd.hex", record + "0\n", "has an odd number of hex digits (281)"},
      {"letters.hex", record.substr(0, 30) + "zz" + record.substr(30), ", line 2: 'z' is not a hex digit"},
      {"short.hex", record.substr(0, record.find("bytes 112 on\n")), "holds 128 bytes; a make-out record has at least 140"},
  };
  for (const Case& test : cases) {
    const std::string path = test.content.empty() ? (directory_.path() / test.name).string()
                                                  : WriteFile(test.name, test.content);
    OvixOutcome outcome = Ovix({"issue", "--type", "4", path});
    EXPECT_EQ(outcome.exit_status, 7) << test.name;
    EXPECT_TRUE(outcome.err.starts_with("ovix issue: ")) << outcome.err;
    EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(test.problem), std::string::npos) << outcome.err;
    // The first newline is also the last character, so there is exactly one line. Empty text would
    // pass this as well, because npos equals 0 - 1 in an unsigned size; the check of the start
    // above rules that out.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  OvixOutcome types = Ovix({"types", "list"});
  ASSERT_EQ(types.exit_status, 0) << types.err;
  // Type 4 still has all its 1000 numbers, so none of the bad files used one up.
  EXPECT_NE(types.out.find("type=4  numbers_left=1000"), std::string::npos) << "nothing reached the token";
}

TEST_F(InvoiceCommands, BadDatesKeysAndTextsAreNamed) {
  // A real invoice gives the cases a well-formed key, so that each fails for the one thing it gets
  // wrong.
  const std::string key = Issue(4).key;
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string error;
  };
  // Dropping two digits leaves 18 where type 4 needs 20, and the full 20 are too many for type 7.
  // "G" replaces a digit, so the length stays right and only the digit is wrong. Number 9 is well
  // formed but was not issued, so the token itself refuses it, with status 6 instead of 2. Errors
  // that start with plain "ovix: " come from the option parser, before the command runs.
  const std::vector<Case> cases = {
      {{"query", "--type", "4", "--date", "20260230"}, 2, "ovix query: the date \"20260230\" is not a real day"},
      {{"query", "--type", "4", "--date", "2026123"}, 2, "ovix query: the date \"2026123\" is not a real day"},
      {{"query", "--type", "4", "--from", "20261231", "--to", "20261201"}, 2,
       "ovix query: the first date 20261231 is after the last date 20261201"},
      {{"query", "--type", "4", "--key", key.substr(2)}, 2,
       "ovix query: the key \"" + key.substr(2) + "\" is not 20 hex digits (the 6 + 4 key bytes of type 4)"},
      {{"query", "--type", "7", "--key", key}, 2, "ovix query: the key \"" + key + "\" is not 18 hex digits"},
      {{"query", "--type", "4", "--key", key, "--date", "2026-12-22"}, 2, "ovix query: the issue date \"2026-12-22\""},
      {{"query", "--type", "4", "--key", "G" + key.substr(1)}, 2, "ovix query: the key \"G"},
      {{"query", "--type", "4", "--key", SectionKey(4, 9)}, 6,
       "ovix query: querying invoice " + SectionKey(4, 9) +
           " failed: result -1 (the token refused or failed), last error 096a88: no such type, invoice"},
      {{"void", "--type", "4", key, "--time", "20261222240000"}, 2, "ovix void: the void time \"20261222240000\""},
      {{"sign", "--type", "4", key, "--date", "20261222", std::string(465, 'A')}, 2,
       "ovix sign: the text to sign has 465 characters; type 4 takes 1 to 464"},
      {{"sign", "--type", "4", key, "--date", "20261222", "TAB\tHERE"}, 2, "ovix sign: the text to sign may hold only"},
      {{"query", "--type", "4"}, 2, "ovix: --date, --from with --to, or --key is required"},
      {{"query", "--type", "4", "--from", "20261201"}, 2, "ovix: --from requires --to"},
      {{"issue", "--type", "4", "--kind", "10", "record.hex"}, 2, "ovix: --kind: Value 10 not in range 0 to 9"},
  };
  for (const Case& test : cases) {
    OvixOutcome outcome = Ovix(test.arguments);
    EXPECT_EQ(outcome.exit_status, test.exit_status) << outcome.err;
    // Only the start is compared, so a case may give as much of the message as it needs to tell
    // its error from the others.
    EXPECT_TRUE(outcome.err.starts_with(test.error)) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
}

TEST_F(InvoiceCommands, WrongPinStopsTheIssueWithTheTriesLeft) {
  // A copy of the world's environment with only the PIN changed. The record file is a good one, so
  // the PIN is the only reason left for the issue to fail.
  std::map<std::string, std::string> environment = WorldEnvironment();
  environment["OVIX_PIN"] = "99999999";
  OvixOutcome outcome = RunOvix({"issue", "--type", "4", WriteFile("record.hex", RecordText())}, environment);
  EXPECT_EQ(outcome.exit_status, 3);
  EXPECT_EQ(outcome.err,
            "ovix issue: checking the PIN failed: result -1 (the token refused or failed), last error 0963c2: "
            "wrong PIN, 2 tries left\n");
  EXPECT_EQ(outcome.out, "");
}

// The template names what a client fills in, and issues as it is written, from a file
// or straight from the pipe.
TEST_F(InvoiceCommands, TheRecordTemplateIssuesAsWritten) {
  const OvixOutcome written = Ovix({"record", "template", "--type", "7"});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  EXPECT_TRUE(written.out.starts_with("# A make-out record of invoice type 7, for: ovix issue --type 7 FILE\n"))
      << written.out;
  // These are the same three places that RecordText fills in: the two text fields and the byte at
  // 124.
  for (const std::string field : {"# bytes 20-31: fill in: ", "# bytes 32-51: fill in: ", "# byte 124: fill in: "}) {
    EXPECT_NE(written.out.find(field), std::string::npos) << field << " in " << written.out;
  }
  const std::string path = (directory_.path() / "template.hex").string();
  ASSERT_EQ(Ovix({"record", "template", "--type", "7", "--output", path}).exit_status, 0);
  std::ifstream file(path);
  // The iterators read the file character by character with blanks and newlines kept, so it must
  // match the printed template exactly.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), written.out);

  const OvixOutcome from_file = Ovix({"issue", "--type", "7", path, "--json"});
  ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
  EXPECT_EQ(JsonValues(from_file.out, "key"), std::vector<std::string>{SectionKey(7, 1)});
  const InputPipe pipe(written.out);
  // "-" in place of the file name makes the command read the record from the pipe. Getting number
  // 2 shows that this was an issue of its own after the one from the file.
  const OvixOutcome from_pipe = RunOvix({"issue", "--type", "7", "-", "--json"}, WorldEnvironment(), 60, pipe.read_end());
  ASSERT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
  EXPECT_EQ(JsonValues(from_pipe.out, "key"), std::vector<std::string>{SectionKey(7, 2)});

  // The file is there from the first --output run, and a second run refuses to overwrite it, so a
  // record already filled in is not lost.
  const OvixOutcome again = Ovix({"record", "template", "--type", "7", "--output", path});
  EXPECT_EQ(again.exit_status, 2);
  EXPECT_EQ(again.err, "ovix record template: " + path + " exists already: give --output a new file\n");
  const OvixOutcome json = Ovix({"record", "template", "--type", "7", "--json"});
  EXPECT_TRUE(json.out.starts_with("{\"ovix_json\":1,\"type\":7,\"record\":\"# A make-out record")) << json.out;
}

TEST_F(InvoiceCommands, TypesListTheirNumbersLeftAndShowTheirSizes) {
  // One issue of type 7 makes its count 999 while the others stay at 1000, which shows that the
  // numbers are counted for each type separately.
  Issue(7);
  OvixOutcome list = Ovix({"types", "list", "--json"});
  ASSERT_EQ(list.exit_status, 0) << list.err;
  EXPECT_EQ(JsonValues(list.out, "type"), (std::vector<std::string>{"4", "7", "26"}));
  EXPECT_EQ(JsonValues(list.out, "numbers_left"), (std::vector<std::string>{"1000", "999", "1000"}));

  OvixOutcome select = Ovix({"types", "select", "7"});
  ASSERT_EQ(select.exit_status, 0) << select.err;
  EXPECT_NE(select.out.find("key_length_1:         5\n"), std::string::npos) << select.out;
  EXPECT_NE(select.out.find("record:               07"), std::string::npos) << select.out;
  OvixOutcome show = Ovix({"types", "show", "26", "--json"});
  ASSERT_EQ(show.exit_status, 0) << show.err;
  // A cipher block length of 0 fits the first test, where an invoice of type 26 came back without
  // a cipher text.
  EXPECT_EQ(JsonValues(show.out, "cipher_block_length"), std::vector<std::string>{"0"});
  // Selecting a type prints its record, while showing one leaves the record out.
  EXPECT_TRUE(JsonValues(show.out, "record").empty()) << show.out;
  // Type 9 is not among the three listed, so selecting it fails with status 6, as for an invoice
  // that does not exist.
  OvixOutcome missing = Ovix({"types", "show", "9"});
  EXPECT_EQ(missing.exit_status, 6);
  EXPECT_NE(missing.err.find("selecting invoice type 9 failed"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace ovix::tool_tests
