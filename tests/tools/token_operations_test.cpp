// The token's random bytes and its own encryption, and what it is told of stock and
// uploads: each read back where the token shows it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

// The value of the line "key: value" of a report printed as lines.
std::string LineValue(const std::string& out, const std::string& key) {
  const std::string marker = key + ":";
  // The key must open the text or follow a line feed, so the same word inside another line is not
  // taken for it.
  const std::size_t start = out.starts_with(marker) ? 0 : out.find("\n" + marker);
  if (start == std::string::npos) return "";
  // The search for the colon works from either kind of start, as the key itself has none. An empty
  // value leaves from on the line feed, which makes the result empty too.
  const std::size_t from = out.find_first_not_of(' ', out.find(':', start) + 1);
  return out.substr(from, out.find('\n', from) - from);
}

// Adds the one step the upload test needs beforehand, an issued invoice, since the token refuses a
// range it knows no invoice for.
class TokenOperations : public OperationsWorld {
 protected:
  // The key of an invoice of type 4 made out from the least record the token takes.
  std::string IssueInvoice() {
    const std::string path = (directory_.path() / "record.hex").string();
    // 138 zero bytes and then 0200, so 140 bytes as hex. The unnamed stream is destroyed at the
    // end of the statement, which writes the file out before the tool opens it.
    std::ofstream(path) << std::string(2 * 138, '0') << "0200\n";
    return LineValue(Succeed({"issue", "--type", "4", path}), "key");
  }
};

TEST_F(TokenOperations, RandomGivesTheBytesAskedForFreshEachTime) {
  // 0 and 255 are the ends of the range the command takes; 256 is refused in the last test.
  for (int count : {0, 1, 16, 255}) {
    const std::string out = Succeed({"random", std::to_string(count)});
    EXPECT_EQ(LineValue(out, "count"), std::to_string(count));
    // Two hex digits for each byte, so a count of 0 gives an empty value.
    EXPECT_EQ(LineValue(out, "random").size(), 2u * count) << out;
  }
  // Two draws of 16 bytes agree by chance so rarely that equal output means the bytes are not
  // fresh.
  EXPECT_NE(Succeed({"random", "16"}), Succeed({"random", "16"}));
}

TEST_F(TokenOperations, TokenEncryptionRoundTripsPaddedTexts) {
  auto encrypt = [this](const std::string& text) {
    return LineValue(Succeed({"token-crypt", "encrypt", text}), "cipher");
  };
  // Short of a block, and more than the 512 bytes of one token command.
  for (const std::string& text :
       {std::string("a text longer than one block"), std::string("x"), std::string(1000, 'q')}) {
    const std::string cipher = encrypt(text);
    // A text that does not fill its last block is padded to the next one: 28 characters take 2
    // blocks or 64 digits, and 1000 take 63 blocks or 2016 digits. The formula holds for these
    // texts because none is a multiple of 16 long.
    EXPECT_EQ(cipher.size(), (text.size() / 16 + 1) * 32) << text;
    std::string lower_case = cipher;
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& digit : lower_case) digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    EXPECT_EQ(Succeed({"token-crypt", "decrypt", lower_case, "--json"}), "{\"ovix_json\":1,\"text\":\"" + text + "\"}\n");
  }
  // Whole blocks get no padding, so decryption finds none to strip and keeps nothing.
  const std::string cipher = encrypt("sixteen chars!!!");
  // One block of 16 bytes. The formula above would give 64 digits, so this pins down that no extra
  // block is added.
  EXPECT_EQ(cipher.size(), 32u);
  EXPECT_EQ(Succeed({"token-crypt", "decrypt", cipher}), "text: \n");
}

TEST_F(TokenOperations, TheStockWrittenIsTheStockTheSummaryShows) {
  struct Case {
    std::string mode;
    std::string entries;
    std::string stock;
  };
  // An entry is a type byte and a four-byte count: 00000064 is 100 and 00000032 is 50. The order
  // matters, as the second write has to replace the 100 rather than add to it. The numbers left
  // stay at 1000 throughout, because stock is kept apart from the sections.
  for (const Case& test : {Case{"3", "0400000064", "100"}, Case{"1", "0400000032", "50"}}) {
    EXPECT_EQ(Succeed({"stock", "--mode", test.mode, test.entries}), "stock: written\nmode:  " + test.mode + "\n");
    const std::string summary = Succeed({"summary"});
    EXPECT_NE(summary.find("type=4  issued=0  voided=0  numbers_left=1000  stock=" + test.stock), std::string::npos)
        << summary;
  }
}

TEST_F(TokenOperations, AnUploadedRangeMarksItsInvoicesUploaded) {
  for (const char* kind : {"1", "64"}) {
    SCOPED_TRACE(kind);
    // Each kind gets a new invoice, since the one from the pass before is already uploaded and
    // would prove nothing.
    const std::string key = IssueInvoice();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_NE(Succeed({"status"}).find("awaiting_upload"), std::string::npos);
    // Naming the key twice makes a range of a single invoice. With 14 digits of time and a last
    // byte the text has 20 + 20 + 14 + 2 = 56 digits.
    const std::string range = key + key + "20261222180000" + "00";
    EXPECT_EQ(Succeed({"upload", "--kind", kind, "--type", "4", range}),
              "upload: written\nkind:   " + std::string(kind) + "\n");
    EXPECT_NE(Succeed({"query", "--type", "4", "--key", key}).find("uploaded=yes"), std::string::npos);
    // The status showed awaiting_upload before, and this was the one invoice waiting, so the
    // upload must clear it.
    EXPECT_EQ(Succeed({"status"}).find("awaiting_upload"), std::string::npos);
  }
  // Kind 0 takes its text without a type.
  EXPECT_EQ(Succeed({"upload", "--kind", "0", "0102030405"}), "upload: written\nkind:   0\n");
}

TEST_F(TokenOperations, BadArgumentsAndRefusalsGetOneLine) {
  // Exit status 2 is the tool's own refusal; 6 comes from the token and carries its last error. A
  // range has 16 digits apart from its keys, so without a type 16 are wanted, and with type 4 two
  // keys of 20 make it 56.
  ExpectOutcomes(
      {
          {{"random", "256"}, 2, "ovix: count: Value 256 not in range"},
          {{"random", "-1"}, 2, "ovix: count"},
          {{"token-crypt"}, 2, "ovix: A subcommand is required"},
          {{"token-crypt", "encrypt", ""}, 2, "ovix token-crypt encrypt: no text given"},
          {{"token-crypt", "decrypt", "0G"}, 2, "ovix token-crypt decrypt: the cipher text is not hex"},
          {{"token-crypt", "decrypt", ""}, 2, "ovix token-crypt decrypt: no cipher text given"},
          {{"token-crypt", "decrypt", "00"},
           6,
           "ovix token-crypt decrypt: decrypting on the token failed: result -1 (the token refused or failed), last "
           "error 096700: wrong length"},
          {{"upload", "--kind", "2", "00"}, 2, "ovix: --kind"},
          {{"upload", "--kind", "0", "123"}, 2, "ovix upload: the upload text is not hex"},
          {{"upload", "--kind", "1", "00"},
           2,
           "ovix upload: an upload range has 16 hex digits before a type is selected"},
          {{"upload", "--kind", "1", "--type", "4", "00"},
           2,
           "ovix upload: an upload range has 56 hex digits for this"},
          {{"upload", "--kind", "1", "--type", "4", std::string(20, '1') + std::string(20, '2') + "2026122218000000"},
           6,
           "ovix upload: writing upload information failed: result -1 (the token refused or failed), last error "
           "096a88"},
          {{"stock", "--mode", "4", "00"}, 2, "ovix: --mode"},
          {{"stock", "--mode", "0", "0Z"}, 2, "ovix stock: the stock text is not hex"},
          {{"stock", "--mode", "2", std::string(8194, '0')},
           2,
           "ovix stock: the stock text has 8194 characters, more than the 8192"},
      },
      Runner());

  std::map<std::string, std::string> environment = WorldEnvironment();
  environment["OVIX_PROXY"] = "";
  // The proxy is missed first: the text 00 is no valid range, yet the message speaks of the proxy.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"stock", "--mode", "1", "0400000064"},
           {"upload", "--kind", "64", "00"},
       }) {
    OvixOutcome outcome = RunOvix(arguments, environment);
    EXPECT_EQ(outcome.exit_status, 2) << arguments[0];
    EXPECT_TRUE(outcome.err.starts_with("ovix " + arguments[0] + ": no proxy: give --proxy")) << outcome.err;
  }
}

}  // namespace
}  // namespace ovix::tool_tests
