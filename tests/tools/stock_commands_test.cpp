// The sections, management data and common data commands, against the provisioned token.
#include <gtest/gtest.h>

#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

// OperationsWorld supplies the provisioned token, a runner for the tool and Succeed, whose
// returned output the tests compare. Expected texts are built from token_ rather than spelled out,
// so they follow whatever section codes and first numbers the token was provisioned with.
class StockCommands : public OperationsWorld {
 protected:
  // The line a section of type 4 lists as.
  std::string SectionLine(const std::string& first_number, int count) const {
    // The used count is fixed at 0, so the line matches a section from which no invoice has been
    // made out. Callers look for it as a substring, because other sections may be listed around
    // it.
    return "type=4  code=" + token_.Type(4).section_code + "  first_number=" + first_number +
           "  count=" + std::to_string(count) + "  used=0";
  }
};

// Follows one extra section through its life beside the provisioned one: written, listed, deleted
// by key, gone. The steps build on each other and must keep this order.
TEST_F(StockCommands, SectionsAreListedStoredAndDeletedByKey) {
  const std::string provisioned = SectionLine(token_.Type(4).first_number, 1000);
  EXPECT_NE(Succeed({"sections", "list", "--type", "4"}).find(provisioned), std::string::npos);

  // The record joins type, section code, first number and count. For type 4 that is 2 + 12 + 8 + 8
  // hex digits, and the count 0000000a is 10, which is what the listing must show later.
  const std::string code = token_.Type(4).section_code;
  // Lower case on purpose: the proxy takes only upper case, which the tool sends.
  std::string record = "04" + code + "00002001" + "0000000a";
  // Asserted rather than expected, since the listing and the deletion below mean nothing unless
  // the section was stored.
  ASSERT_EQ(Succeed({"sections", "write", "--mode", "3", record}), "section: stored\nmode:    3\nflag:    0\n");
  std::string listed = Succeed({"sections", "list", "--kind", "0", "--type", "4"});
  // The provisioned section must still be there: a write adds a section and does not replace those
  // of the same type.
  EXPECT_NE(listed.find(provisioned), std::string::npos) << listed;
  EXPECT_NE(listed.find(SectionLine("00002001", 10)), std::string::npos) << listed;

  // The key of a section is its code followed by its first number, here 12 + 8 = 20 digits, the
  // length of an invoice key of type 4.
  Succeed({"sections", "delete", "--mode", "3", "--kind", "0", "--type", "4", code + "00002001"});
  listed = Succeed({"sections", "list", "--type", "4", "--json"});
  // Comparing the whole output also proves that the deleted section is gone. In the hex, 000003E8
  // is the count 1000 and the last eight zeros are the used count. No kind was given, so the 0
  // shown is the default.
  EXPECT_EQ(listed, "{\"ovix_json\":1,\"kind\":0,\"hex\":\"04" + code + token_.Type(4).first_number +
                        "000003E800000000\",\"sections\":[{\"type\":4,\"code\":\"" + code + "\",\"first_number\":\"" +
                        token_.Type(4).first_number + "\",\"count\":1000,\"used\":0}]}\n");
}

// Kind 1 hands back the sections of more types than the one named, so the tool prints the raw hex
// and leaves out the parsed list.
TEST_F(StockCommands, SectionsOfOtherTypesAreShownAsHexOnly) {
  // Every type's sections cannot all be laid out with the key lengths of one.
  std::string listed = Succeed({"sections", "list", "--kind", "1", "--type", "4", "--json"});
  EXPECT_NE(listed.find("\"hex\":\"04" + token_.Type(4).section_code), std::string::npos) << listed;
  // Type 7 was not asked for, yet its code is in the answer. This is the reason the answer cannot
  // be split up by the key lengths of type 4.
  EXPECT_NE(listed.find(token_.Type(7).section_code), std::string::npos) << listed;
  // The quotes are part of the search, so it is the JSON member that must be missing.
  EXPECT_EQ(listed.find("\"sections\""), std::string::npos) << listed;
}

// A management record is one byte of selector, two bytes of length and the content: 050003AABBCC
// keeps the three bytes AABBCC under selector 5. Reading gives back the content without that
// header.
TEST_F(StockCommands, ManagementDataIsWrittenAndReadBySelector) {
  Succeed({"manage", "write", "--mode", "3", "050003AABBCC"});
  // Decimal and both spellings of the hex prefix name the same selector, and the report shows it
  // in decimal each time.
  for (const char* selector : {"5", "0x05", "0X5"}) {
    EXPECT_EQ(Succeed({"manage", "read", selector, "--json"}), "{\"ovix_json\":1,\"selector\":5,\"content\":\"AABBCC\",\"length\":3}\n")
        << selector;
  }
  // A selector with nothing under it is no failure: the command succeeds with empty content and
  // length 0.
  EXPECT_EQ(Succeed({"manage", "read", "0x06"}), "selector: 6\ncontent:  \nlength:   0\n") << "nothing kept there";

  // With a type given, the content of selector 0xC0 is also shown field by field. The search ends
  // in a comma, so further fields may follow without upsetting the test.
  const std::string record = Succeed({"manage", "read", "0xC0", "--type", "7", "--json"});
  EXPECT_NE(record.find("\"type_sizes\":{\"type\":7,\"key_length_1\":5,\"key_length_2\":4,"), std::string::npos)
      << record;
}

TEST_F(StockCommands, ADeclarationSetsTheDeclarationDateToTheTokensDay) {
  // The day is taken from the token's clock, not the host's, because the two need not agree.
  const std::string clock = Succeed({"clock", "--json"});
  // The marker up to the opening quote of the value is 9 characters long, and the first 8 digits
  // after it are the day.
  const std::string day = clock.substr(clock.find("\"clock\":\"") + 9, 8);
  // Mode 3 takes two declaration texts, where modes 0 and 2 take one. Each text has the layout of
  // a management record, so the second keeps EE under selector 7.
  const std::string declared = Succeed({"manage", "declare", "--mode", "3", "060001DD", "070001EE"});
  EXPECT_NE(declared.find("declared_at: " + day), std::string::npos) << declared;
  EXPECT_EQ(Succeed({"manage", "declare-date", "--kind", "0"}), "declared_at: " + day + "\n");
  // The second text is the one read back, which shows that it was stored too and not just the
  // first.
  EXPECT_EQ(Succeed({"manage", "read", "7"}), "selector: 7\ncontent:  EE\nlength:   1\n");
}

TEST_F(StockCommands, CommonDataItemsRoundTripThroughTheIndex) {
  // An item key is 12 bytes, written as 24 hex digits. The second key of this test differs from it
  // in the last byte alone.
  const std::string first = "0102030405060708090A0B0C";
  // Longer than one part of a long transfer, both ways.
  const std::string long_content(100000, 'x');
  // An empty index is still two bytes long, the count 0000. The test relies on a token that starts
  // without items.
  EXPECT_EQ(Succeed({"common", "index"}), "hex:   0000\ncount: 0\nitems: none\n");
  Succeed({"common", "write", first, "hello"});
  Succeed({"common", "write", "0102030405060708090a0b0d", long_content});

  EXPECT_EQ(Succeed({"common", "read", first, "--json"}),
            "{\"ovix_json\":1,\"key\":\"" + first + "\",\"content\":\"hello\",\"length\":5}\n");
  // The item was written under a lower case key and is read by the upper case one, so the case of
  // the digits does not tell items apart.
  EXPECT_EQ(Succeed({"common", "read", "0102030405060708090A0B0D", "--json"}),
            "{\"ovix_json\":1,\"key\":\"0102030405060708090A0B0D\",\"content\":\"" + long_content + "\",\"length\":100000}\n");
  // After the two-byte count each entry has its 12-byte key and a four-byte length: 5 is 00000005
  // and 100000 is 000186A0.
  EXPECT_EQ(Succeed({"common", "index"}), "hex:   0002" + first + "00000005" +
                                              "0102030405060708090A0B0D000186A0\ncount: 2\nitems:\n"
                                              "  key=" +
                                              first + "  length=5\n  key=0102030405060708090A0B0D  length=100000\n");

  Succeed({"common", "delete", first});
  EXPECT_EQ(Succeed({"common", "index", "--json"}),
            "{\"ovix_json\":1,\"hex\":\"00010102030405060708090A0B0D000186A0\",\"count\":1,"
            "\"items\":[{\"key\":\"0102030405060708090A0B0D\",\"length\":100000}]}\n");
  // Run through Ovix because a failure is wanted here. The token's status 6a88 shows up in the
  // last error behind the prefix 09, and the exit status 6 marks a refusal by the token.
  OvixOutcome gone = Ovix({"common", "read", first});
  EXPECT_EQ(gone.exit_status, 6);
  EXPECT_NE(gone.err.find("last error 096a88: no such type, invoice, section or item"), std::string::npos) << gone.err;
}

// What the token hands back could retitle the window and clear the screen; on lines and
// on the error line it arrives as \xhh, a tab and (in the C locale) GBK bytes as they are.
TEST_F(StockCommands, ControlBytesReachTheTerminalEscaped) {
  const std::string key = "0102030405060708090A0B0C";
  // Twenty-one bytes: a title sequence of 10, a clear-screen sequence of 4, a tab, an A, a delete
  // byte, one GBK character of two bytes, and a line end of two.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\tA\x7f\xd6\xd0\r\n";
  Succeed({"common", "write", key, hostile});
  // The length counts the stored bytes, 21, and not the longer escaped text. Even the line end is
  // escaped, so content cannot forge a further line of the report.
  EXPECT_EQ(Succeed({"common", "read", key}),
            "key:     " + key + "\ncontent: \\x1b]0;owned\\x07\\x1b[2J\tA\\x7f\xd6\xd0\\x0d\\x0a\nlength:  21\n");
  // JSON has its own escapes, so here the tab is escaped as well, and the GBK pair d6 d0 is turned
  // into the UTF-8 bytes e4 b8 ad.
  EXPECT_EQ(Succeed({"common", "read", key, "--json"}),
            "{\"ovix_json\":1,\"key\":\"" + key + "\",\"content\":\"\\u001b]0;owned\\u0007\\u001b[2J\\u0009A\\u007f\xe4\xb8\xad"
            "\\u000d\\u000a\",\"length\":21}\n");
  // Arguments echoed in an error go through the same escaping. Left raw, the line feed would split
  // the message in two.
  OvixOutcome refused = Ovix({"common", "read", "\x1b[2J\n"});
  EXPECT_EQ(refused.err, "ovix common read: an item key has 24 hex digits, not \"\\x1b[2J\\x0a\"\n");
}

// The token's GBK texts: in UTF-8 on lines where the locale is, as they came where it is
// not, and always in UTF-8 in JSON, with the bytes beside a text that is not all GBK.
TEST_F(StockCommands, GbkTextsAreReadableInTheLocaleAndUtf8InJson) {
  const std::string key = "0102030405060708090A0B0C";
  const std::string chinese = "\xe4\xb8\xad\xe6\x96\x87";  // 中文 in UTF-8
  // Each case gives the stored bytes, the locale, the content expected on the line, and the part
  // of the JSON that follows the key.
  struct Case {
    std::string bytes;
    std::string locale;
    std::string line;
    std::string json;
  };
  // The length stays in stored bytes: two characters are 4 in GBK although their UTF-8 takes 6.
  // The byte ff is no GBK, so it becomes \xff on a UTF-8 line, passes unchanged in the C locale,
  // and in JSON turns into the replacement character with content_hex beside it.
  const std::vector<Case> cases = {
      {"\xd6\xd0\xce\xc4", "C.UTF-8", chinese, "\"content\":\"" + chinese + "\",\"length\":4"},
      {"\xd6\xd0\xce\xc4", "C", "\xd6\xd0\xce\xc4", "\"content\":\"" + chinese + "\",\"length\":4"},
      {"\xd6\xd0\xff", "C.UTF-8", "\xe4\xb8\xad\\xff",
       "\"content\":\"\xe4\xb8\xad\xef\xbf\xbd\",\"content_hex\":\"D6D0FF\",\"length\":3"},
      {"\xd6\xd0\xff", "C", "\xd6\xd0\xff",
       "\"content\":\"\xe4\xb8\xad\xef\xbf\xbd\",\"content_hex\":\"D6D0FF\",\"length\":3"},
      {"\xd6\xd0\x1b[2J", "C.UTF-8", "\xe4\xb8\xad\\x1b[2J", "\"content\":\"\xe4\xb8\xad\\u001b[2J\",\"length\":6"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.locale + " " + ::testing::PrintToString(test.bytes));
    // The same key is used throughout, so each write must replace the item of the case before.
    Succeed({"common", "write", key, test.bytes});
    std::map<std::string, std::string> environment = WorldEnvironment();
    // LC_ALL outranks the other locale variables, so the result does not hang on the locale the
    // tests are run in.
    environment["LC_ALL"] = test.locale;
    const OvixOutcome lines = RunOvix({"common", "read", key}, environment);
    EXPECT_EQ(lines.out, "key:     " + key + "\ncontent: " + test.line + "\nlength:  " +
                             std::to_string(test.bytes.size()) + "\n");
    const OvixOutcome json = RunOvix({"common", "read", key, "--json"}, environment);
    EXPECT_EQ(json.out, "{\"ovix_json\":1,\"key\":\"" + key + "\"," + test.json + "}\n");
  }
}

TEST_F(StockCommands, BadArgumentsGetOneLineBeforeTheTokenIsAsked) {
  // Where a text is too long its digit count is kept even, so that length is the one thing wrong:
  // 16386 is one byte over the limit of 16384 digits. The two declaration texts count together:
  // 8194 + 8192 digits are 8193 bytes.
  ExpectOutcomes(
      {
          {{"sections", "list", "--kind", "3"}, 2, "ovix: --kind"},
          {{"sections", "write", "--mode", "4", "00"}, 2, "ovix: --mode"},
          {{"sections", "write", "--mode", "2", "0G"}, 2, "ovix sections write: the section text is not hex"},
          {{"sections", "write", "--mode", "2", std::string(16386, '0')},
           2,
           "ovix sections write: the section text has 16386 characters, more than the 16384"},
          {{"sections", "delete", "--mode", "3", "--kind", "0", "ABCD"},
           2,
           "ovix sections delete: kind 0 names a section by an invoice key: give --type"},
          {{"sections", "delete", "--mode", "3", "--kind", "0", "--type", "4", "ABCD"},
           2,
           "ovix sections delete: an invoice key of type 4 has 20 hex digits, not 4"},
          {{"manage", "read", "256"}, 2, "ovix manage read: the selector is 0 to 255"},
          {{"manage", "read", "0xG0"}, 2, "ovix manage read: the selector is 0 to 255"},
          {{"manage", "read", "-1"}, 2, "ovix manage read: the selector is 0 to 255"},
          {{"manage", "write", "--mode", "2", "123"}, 2, "ovix manage write: the management text is not hex"},
          {{"manage", "declare", "--mode", "2", "00", "00"}, 2, "ovix manage declare: modes 0 and 2 send one"},
          {{"manage", "declare", "--mode", "3", std::string(8194, '0'), std::string(8192, '0')},
           2,
           "ovix manage declare: the two declaration texts have 8193 bytes"},
          {{"common", "read", "0102"}, 2, "ovix common read: an item key has 24 hex digits"},
          {{"common", "read", "0102030405060708090A0B0X"}, 2, "ovix common read: an item key has 24 hex digits"},
          {{"common", "write", "0102030405060708090A0B0C", ""}, 2, "ovix common write: no content"},
      },
      Runner());
}

TEST_F(StockCommands, EncryptedModesNeedTheProxy) {
  std::map<std::string, std::string> environment = WorldEnvironment();
  // An empty variable counts as no proxy. The arguments are otherwise well formed, so the missing
  // proxy is what stops each command.
  environment["OVIX_PROXY"] = "";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"sections", "write", "--mode", "1", "00"},
           {"sections", "delete", "--mode", "3", "--kind", "1"},
           {"manage", "write", "--mode", "3", "050001AA"},
           {"manage", "declare", "--mode", "1", "060001DD"},
       }) {
    OvixOutcome outcome = RunOvix(arguments, environment);
    EXPECT_EQ(outcome.exit_status, 2) << arguments[0];
    // Only the tail of the message is compared, since the text before it names a different command
    // in each case.
    EXPECT_NE(outcome.err.find(": no proxy: give --proxy"), std::string::npos) << outcome.err;
  }
}

}  // namespace
}  // namespace ovix::tool_tests
