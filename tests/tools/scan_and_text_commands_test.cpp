// The scan code commands, on codes made up here and on an invoice the token issued, and
// the digest and conversions, which need no token.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "ovixbase.h"
#include "support/reference_crc.h"
#include "support/temporary_directory.h"
#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

// The closing checksum of a long code: CRC-16/X-25 of the characters before it, in
// four characters that stand for hex digits by their low four bits, as scanned codes
// write them ("0" to "9", then ":" to "?").
std::string WithChecksum(const std::string& body) {
  // string holds char and the checksum takes bytes, hence the cast. The view refers to the body's
  // own storage and is used only during the call.
  const std::uint16_t crc =
      ovix::testing::ReferenceX25({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  std::string code = body;
  // Takes the four bits at a time from the highest down. For "123456789" the CRC is 0x906E, which
  // gives '9', '0', '6' and, for 14, '>'.
  for (int shift = 12; shift >= 0; shift -= 4) code.push_back(static_cast<char>('0' + ((crc >> shift) & 0xF)));
  return code;
}

// A long code of `length` characters whose digits count up.
std::string LongCode(std::size_t length) {
  // The length counts the four checksum characters, so it must be at least 4: the subtraction is
  // unsigned. For 112 the body has 108 digits, from '0' to '7' at index 107.
  std::string body;
  for (std::size_t index = 0; body.size() < length - 4; ++index) body.push_back(static_cast<char>('0' + index % 10));
  return WithChecksum(body);
}

// Commands that need no token: one that is not there proves it.
OvixOutcome RunAlone(const std::vector<std::string>& arguments) {
  return RunOvix(arguments, {{"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}, {"OVIX_PROXY", ""}});
}

TEST(ScanCommands, LongCodesAreCheckedByTheirClosingChecksum) {
  const std::string code_4 = LongCode(112);
  std::string changed = code_4;
  // Index 50 holds '0' here and becomes '9'. The choice makes sure that the character really
  // changes whatever digit stands there, so the checksum must fail.
  changed[50] = changed[50] == '9' ? '8' : '9';
  std::string lettered = code_4;
  // Index 1 held '1', and the code keeps the checksum computed with that digit. It stays valid
  // only if the command reduces the letter to its digit before it computes the checksum.
  lettered[1] = 'A';  // a scanned letter stands for its low four bits: 'A' for 1
  // Status 1 is for a code that was checked and found wrong. Status 2 is for one that cannot be
  // checked at all: the wrong length for its kind, or a kind without a long code. The same 112
  // characters are therefore valid as kind 4 and 28 but a command line error as kind 5, which
  // wants 190.
  ExpectOutcomes(
      {
          {{"scan", "check", "4", code_4}, 0, "kind: 4\ncode: valid\n"},
          {{"scan", "check", "28", code_4, "--json"}, 0, "{\"ovix_json\":1,\"kind\":28,\"code\":\"valid\"}\n"},
          {{"scan", "check", "5", LongCode(190)}, 0, "kind: 5\ncode: valid\n"},
          {{"scan", "check", "4", lettered}, 0, "kind: 4\ncode: valid\n"},
          {{"scan", "check", "4", changed},
           1,
           "ovix scan check: invalid: the long code's closing checksum does not match"},
          {{"scan", "check", "5", code_4}, 2, "ovix scan check: a long code of kind 5 has 190 characters, not 112"},
          {{"scan", "check", "4", code_4 + "0"},
           2,
           "ovix scan check: a long code of kind 4 has 112 characters, not 113"},
          {{"scan", "check", "9", code_4}, 2, "ovix scan check: kind 9 has no long code"},
          {{"scan", "check", "256", code_4}, 2, "ovix: kind: Value 256 not in range"},
          {{"scan", "plain-check", "123456789"}, 0, "check: 1\n"},
      },
      RunAlone);
}

// An invoice of type 4 made out through the library, as a client's own program makes
// one, and the token closed again for ovix.
class IssuedInvoiceScan : public OperationsWorld {
 protected:
  // The base class sets up the world first, since the token can be opened only after that. The
  // library's calls write straight into the strings' storage, so each string is given its full
  // size beforehand.
  void SetUp() override {
    OperationsWorld::SetUp();
    OpenToken();
    std::string record(8193, '\0');
    ASSERT_EQ(OX_SelectInvoType(4, record.data()), 0);
    std::string makeout(280, '0');
    // The record is hex text with two characters to a byte, so byte 124 starts at character 248.
    // It takes the invoice type, 4, which matches the type selected above.
    makeout.replace(2 * 124, 2, "04");
    std::string out(2056, '\0');
    ASSERT_EQ(OX_MakeoutInvo(0, makeout.c_str(), out.data()), 0) << integration::LastError();
    OX_CloseApp();
    // The output is fields of fixed width laid end to end: 20, 112, 12, 8 and 14 characters,
    // starting at 0, 20, 132, 144 and 152. A changed width moves every field after it.
    numeric_code_ = out.substr(0, 20);
    cipher_text_ = out.substr(20, 112);
    key_part_1_ = out.substr(132, 12);
    key_part_2_ = out.substr(144, 8);
    issue_time_ = out.substr(152, 14);
  }

  // `words` and what the proxy is told of the invoice: its day, taxpayer and tax office.
  std::vector<std::string> WithInvoice(std::vector<std::string> words) const {
    // The issue time has 14 digits, the first eight of which are the day as YYYYMMDD. The options
    // go after the command's own words.
    words.insert(words.end(),
                 {"--date", issue_time_.substr(0, 8), "--taxpayer", "91310000MA1FL0000X", "--office", "13100"});
    return words;
  }

  std::string numeric_code_;
  std::string cipher_text_;
  std::string key_part_1_;
  std::string key_part_2_;
  std::string issue_time_;
};

// The command gets the long code and the day but neither the key parts nor the time of day, so
// finding these in the output shows that they were restored from the code.
TEST_F(IssuedInvoiceScan, TheLongCodeIsValidAndRestoresToTheInvoice) {
  EXPECT_EQ(Succeed({"scan", "check", "4", cipher_text_}), "kind: 4\ncode: valid\n");
  const std::string restored = Succeed(WithInvoice({"scan", "restore", "--layout", "383700", cipher_text_, "--json"}));
  EXPECT_NE(restored.find("\"invoice\":{\"type\":4,\"key_part_1\":\"" + key_part_1_ + "\",\"key_part_2\":\"" +
                          key_part_2_ + "\",\"issue_time\":\"" + issue_time_ + "\",\"kind\":0}"),
            std::string::npos)
      << restored;
}

TEST_F(IssuedInvoiceScan, TheCheckCodeIsVerifiedAgainstThePlainText) {
  // The three fields together are 12 + 8 + 14 = 34 hex digits, 17 whole bytes.
  const std::string plain = key_part_1_ + key_part_2_ + issue_time_;
  EXPECT_EQ(Succeed(WithInvoice({"scan", "verify", "--disk", token_.disk, "--plain", plain, numeric_code_})),
            "check_code: " + numeric_code_ + "\nverified:   yes\nresult:     00\n");

  std::string wrong_code = numeric_code_;
  // Changes the last character to another digit in every case, so the code keeps its length and is
  // refused as not authentic, not as malformed.
  wrong_code.back() = wrong_code.back() == '0' ? '1' : '0';
  // This call leaves out --disk, and the request still gets as far as the proxy, whose own refusal
  // is in the message.
  OvixOutcome refused = Ovix(WithInvoice({"scan", "verify", "--plain", plain, wrong_code}));
  EXPECT_EQ(refused.exit_status, 5);
  EXPECT_EQ(refused.err,
            "ovix scan verify: verifying the check code failed: result -4 (a request to the proxy failed), last error "
            "09010c: the proxy: the scan code is not authentic\n");
}

TEST(ScanCommands, RestoreAndVerifyRefuseBadInvoiceArgumentsFirst) {
  const std::string code = LongCode(112);
  // Builds a complete command line with a proxy and a disk number, so that each case spoils just
  // one argument. Nothing has to answer at the proxy's address, because the refusal must come
  // before any request.
  auto restore = [&](const std::string& date, const std::string& taxpayer, const std::string& layout,
                     const std::string& long_code) {
    return std::vector<std::string>{"scan",         "restore", "--proxy",  "127.0.0.1:9", "--disk",
                                    "661234567890", "--date",  date,       "--office",    "1",
                                    "--taxpayer",   taxpayer,  "--layout", layout,        long_code};
  };
  // 2021 is not a leap year, so 20210229 is no real day, while 20200229 is one and lets the later
  // cases reach the check they are meant for. Likewise "38370G" has an allowed length and fails
  // only for its G, and "103700" is proper hex that disagrees with the length of the code given.
  ExpectOutcomes(
      {
          {restore("20210229", "X", "383700", code), 2,
           "ovix scan restore: the issue date \"20210229\" is not a real day written YYYYMMDD"},
          {restore("2020022", "X", "383700", code), 2,
           "ovix scan restore: the issue date \"2020022\" is not a real day"},
          {restore("20200229", std::string(21, 'X'), "383700", code), 2,
           "ovix scan restore: the taxpayer number has 21 characters, more than the 20"},
          {restore("20200229", "X\tY", "383700", code), 2, "ovix scan restore: the taxpayer number has a character"},
          {restore("20200229", "X", "3837", code), 2, "ovix scan restore: the layout is 6 to 256 hex digits"},
          {restore("20200229", "X", "38370G", code), 2, "ovix scan restore: the layout is 6 to 256 hex digits"},
          {restore("20200229", "X", "103700", code), 2,
           "ovix scan restore: the layout names a long code of 32 characters, not 112"},
          {{"scan", "restore", "--date", "20200229", "--taxpayer", "X", "--office", "1", "--layout", "383700", code},
           2,
           "ovix scan restore: no proxy"},
          {{"scan", "verify", "--proxy", "127.0.0.1:9", "--disk", "6612345678", "--date", "20200229", "--taxpayer", "X",
            "--office", "1", "--plain", "00", "0123"},
           2,
           "ovix scan verify: a disk number has 12 decimal digits"},
          {{"scan", "verify", "--proxy", "127.0.0.1:9", "--disk", "661234567890", "--date", "20200229", "--taxpayer",
            "X", "--office", "1", "--plain", "0G", "0123"},
           2,
           "ovix scan verify: the plain text is not hex"},
          {{"scan", "verify", "--proxy", "127.0.0.1:9", "--disk", "661234567890", "--date", "20200229", "--taxpayer",
            "X", "--office", "1", "--plain", "00", "01"},
           2,
           "ovix scan verify: a check code has more than two characters"},
      },
      RunAlone);
}

TEST(TextCommands, Md5IsTheLibrarysDigestOfATextOrAFile) {
  const ovix::testing::TemporaryDirectory directory;
  const std::string with_zero = (directory.path() / "with-zero").string();
  // The length has to be given: made from the literal alone, the string would end at the NUL and
  // hold just "ab".
  std::ofstream(with_zero, std::ios::binary) << std::string("ab\0c", 4);
  const std::string empty = (directory.path() / "empty").string();
  // Opening the stream is what creates the file; nothing is written to it. Its digest below is the
  // well-known MD5 of no bytes.
  std::ofstream(empty, std::ios::binary).flush();
  const std::string abc = "902FBDD2B1DF0C4F70B4A5D23525E932";  // of ABC: letters are upper-cased first
  // The texts abc and ABC share a digest because of the upper-casing. A file that is missing or is
  // a directory gives status 7, while naming no source or two sources is a command line error, 2.
  ExpectOutcomes(
      {
          {{"md5", "abc"}, 0, "md5: " + abc + "\nof:  text\n"},
          {{"md5", "ABC", "--json"}, 0, "{\"ovix_json\":1,\"md5\":\"" + abc + "\",\"of\":\"text\"}\n"},
          {{"md5", "hello world", "--json"}, 0, "{\"ovix_json\":1,\"md5\":\"361FADF1C712E812D198C4CAB5712A79\",\"of\":\"text\"}\n"},
          {{"md5", "--file", with_zero, "--json"},
           0,
           "{\"ovix_json\":1,\"md5\":\"B86FC6B051F63D73DE262D4C34E3A0A9\",\"of\":\"file\"}\n"},
          {{"md5", "--file", empty, "--json"}, 0, "{\"ovix_json\":1,\"md5\":\"D41D8CD98F00B204E9800998ECF8427E\",\"of\":\"file\"}\n"},
          {{"md5", "--file", (directory.path() / "missing").string()},
           7,
           "ovix md5: cannot read " + (directory.path() / "missing").string() + ": No such file or directory"},
          {{"md5", "--file", directory.path().string()},
           7,
           "ovix md5: " + directory.path().string() + " is not a regular file"},
          {{"md5"}, 2, "ovix md5: give either a TEXT or --file PATH"},
          {{"md5", "abc", "--file", empty}, 2, "ovix md5: give either a TEXT or --file PATH"},
      },
      RunAlone);
}

TEST(TextCommands, ConversionsGiveWhatTheLibraryGives) {
  // The width counts hex digits, not characters. asc2hex pads with blanks, so AB at width 8 is
  // 41422020, and it cuts even within a byte, as 4142202 at width 7 shows. hex2asc drops trailing
  // blanks but keeps leading ones, a text of one blank, and NULs, which count in the length.
  // int2hex writes a negative number as 64 bits in two's complement, so -1 is sixteen f's.
  ExpectOutcomes(
      {
          {{"convert", "asc2hex", "AB"}, 0, "hex: 4142\n"},
          {{"convert", "asc2hex", "AB", "--width", "8"}, 0, "hex: 41422020\n"},
          {{"convert", "asc2hex", "AB", "--width", "7"}, 0, "hex: 4142202\n"},
          {{"convert", "asc2hex", "AB", "--width", "2"}, 0, "hex: 41\n"},
          {{"convert", "asc2hex", "\xC4", "--width", "0", "--json"}, 0, "{\"ovix_json\":1,\"hex\":\"\"}\n"},
          {{"convert", "asc2hex", "\xC4"}, 0, "hex: c4\n"},
          {{"convert", "hex2asc", "4142202020", "--json"}, 0, "{\"ovix_json\":1,\"text\":\"AB\",\"length\":2}\n"},
          {{"convert", "hex2asc", "20", "--json"}, 0, "{\"ovix_json\":1,\"text\":\" \",\"length\":1}\n"},
          {{"convert", "hex2asc", "2041", "--json"}, 0, "{\"ovix_json\":1,\"text\":\" A\",\"length\":2}\n"},
          {{"convert", "hex2asc", "41004200", "--json"}, 0, "{\"ovix_json\":1,\"text\":\"A\\u0000B\\u0000\",\"length\":4}\n"},
          {{"convert", "int2hex", "255", "--width", "4"}, 0, "hex: 00ff\n"},
          {{"convert", "int2hex", "-1"}, 0, "hex: ffffffffffffffff\n"},
          {{"convert", "int2hex", "+16"}, 0, "hex: 10\n"},
          {{"convert", "int2hex", "-9223372036854775808"}, 0, "hex: 8000000000000000\n"},
          {{"convert", "int2hex", "0", "--width", "2"}, 0, "hex: 00\n"},
          {{"convert", "int2hex", "1", "--width", "20"}, 0, "hex: 00000000000000000001\n"},
          {{"convert", "hex2int", "00FF"}, 0, "decimal: 255\n"},
          {{"convert", "hex2int", "0ff"}, 0, "decimal: 255\n"},
          {{"convert", "hex2int", "FFFFFFFFFFFFFFFF", "--json"}, 0, "{\"ovix_json\":1,\"decimal\":\"18446744073709551615\"}\n"},
          {{"convert", "hex2int", "0000000000000000000001"}, 0, "decimal: 1\n"},
      },
      RunAlone);
}

TEST(TextCommands, ConversionsRefuseWhatTheLibraryWouldMisread) {
  // These sit just beyond what the test above accepts. 9223372036854775808 is one more than the
  // largest signed 64-bit number, although the same digits with a minus sign are allowed.
  // 10000000000000000 has 17 significant digits, while a longer number passes if the rest are
  // leading zeros. "414" has half a byte left over, and the x in "0x10" is no hex digit.
  ExpectOutcomes(
      {
          {{"convert", "asc2hex", "AB", "--width", "1048577"}, 2, "ovix: --width: Value 1048577 not in range"},
          {{"convert", "asc2hex", "AB", "--width", "-1"}, 2, "ovix: --width"},
          {{"convert", "hex2asc", "414"}, 2, "ovix convert hex2asc: the input is not hex text of whole bytes"},
          {{"convert", "hex2asc", "4G"}, 2, "ovix convert hex2asc: the input is not hex"},
          {{"convert", "int2hex", "12abc"}, 2, "ovix convert int2hex: \"12abc\" is not a decimal number of 64 bits"},
          {{"convert", "int2hex", "9223372036854775808"}, 2, "ovix convert int2hex: \"9223372036854775808\" is not"},
          {{"convert", "int2hex", "+-5"}, 2, "ovix convert int2hex: \"+-5\" is not"},
          {{"convert", "int2hex", ""}, 2, "ovix convert int2hex: \"\" is not"},
          {{"convert", "int2hex", "1", "--width", "1048577"}, 2, "ovix: --width"},
          {{"convert", "hex2int", "10000000000000000"},
           2,
           "ovix convert hex2int: \"10000000000000000\" has more than 16 significant digits"},
          {{"convert", "hex2int", ""}, 2, "ovix convert hex2int: \"\" is not hex"},
          {{"convert", "hex2int", "0x10"}, 2, "ovix convert hex2int: \"0x10\" is not hex"},
      },
      RunAlone);
}

}  // namespace
}  // namespace ovix::tool_tests
