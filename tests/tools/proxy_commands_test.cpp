// The proxy commands: the setting in effect, the disk state, the authentications, the
// proxy's encryption, key renewal and the packages it prepares, and a proxy that is not
// there.
#include <gtest/gtest.h>

#include <set>

#include "tools/operations_world.h"

namespace ovix::tool_tests {
namespace {

// The value of `key` in a one-line JSON object of texts.
std::string JsonText(const std::string& json, const std::string& key) {
  // The marker includes the opening quote of the value, so only texts are found: in
  // {"state":"3","key_type":1} the key state gives 3, while key_type gives an empty string, as
  // does a key that is absent. The value ends at the next quote, with no regard for escapes.
  const std::string marker = "\"" + key + "\":\"";
  const std::size_t start = json.find(marker);
  if (start == std::string::npos) return "";
  const std::size_t from = start + marker.size();
  return json.substr(from, json.find('"', from) - from);
}

using ProxyCommands = OperationsWorld;

// The cases cover the variable alone, the option over the variable, the option alone, and neither.
// The option's text is expected back as it was given, even with "/x" after the port.
TEST_F(ProxyCommands, ShowSaysWhichSettingIsInEffectAndWhereItCameFrom) {
  const std::string world_proxy = WorldEnvironment().at("OVIX_PROXY");
  struct Case {
    std::string variable;
    std::vector<std::string> arguments;
    std::string out;
  };
  const std::vector<Case> cases = {
      {world_proxy, {"proxy", "show"}, "proxy:  " + world_proxy + "\nsource: OVIX_PROXY\n"},
      {world_proxy, {"proxy", "show", "--proxy", "127.0.0.1:9/x"}, "proxy:  127.0.0.1:9/x\nsource: --proxy\n"},
      {"", {"proxy", "show", "--proxy", "127.0.0.1:9"}, "proxy:  127.0.0.1:9\nsource: --proxy\n"},
      {"", {"proxy", "show", "--json"}, "{\"ovix_json\":1,\"source\":\"none\"}\n"},
  };
  for (const Case& test : cases) {
    std::map<std::string, std::string> environment = WorldEnvironment();
    // An empty value makes RunOvix remove the variable, so the last two cases run without
    // OVIX_PROXY.
    environment["OVIX_PROXY"] = test.variable;
    OvixOutcome outcome = RunOvix(test.arguments, environment);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, test.out);
  }
}

// The first read relies on a new world, whose disk state is 0. The states set afterwards, 3 and
// then 1, differ from that and from each other, so a set-state that changed nothing would show.
// Setting without --disk and reading with it also proves that the default is the token's own disk.
TEST_F(ProxyCommands, TheDiskStateRoundTripsForTheTokensDiskOrTheOneGiven) {
  EXPECT_EQ(Succeed({"proxy", "state"}), "disk:  " + token_.disk + "\nstate: 0\n");
  for (const char* state : {"3", "1"}) {
    EXPECT_EQ(Succeed({"proxy", "set-state", state, "--json"}),
              "{\"ovix_json\":1,\"disk\":\"" + token_.disk + "\",\"state\":\"" + state + "\"}\n");
    EXPECT_EQ(Succeed({"proxy", "state", "--disk", token_.disk, "--json"}),
              "{\"ovix_json\":1,\"disk\":\"" + token_.disk + "\",\"state\":\"" + state + "\"}\n");
  }
}

// Encryption leaves the disk to the default and decryption names it, so the round trip holds only
// if both mean the same disk. The same factor has to go into both directions.
TEST_F(ProxyCommands, EncryptionRoundTripsWithAndWithoutAFactor) {
  const std::string plain = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0123456789ABCDEF";
  std::string without_factor;
  // The empty factor must come first: its cipher is kept in `without_factor` and compared with the
  // cipher of the second round. In the first round that text is still empty, and the comparison
  // passes for any cipher of the right size.
  for (const std::vector<std::string>& factor :
       std::vector<std::vector<std::string>>{{}, {"--factor", "0f0e0d0c0b0a09080706050403020100"}}) {
    SCOPED_TRACE(factor.empty() ? "no factor" : "factor");
    std::vector<std::string> encrypt = {"proxy", "encrypt", "3000", plain, "--json"};
    encrypt.insert(encrypt.end(), factor.begin(), factor.end());
    const std::string cipher = JsonText(Succeed(encrypt), "result");
    // The 64 hex digits are 32 bytes, and the cipher must have as many: nothing is added to the
    // data. This is also an ASSERT because an empty result would make the decryption below
    // meaningless.
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, plain);
    EXPECT_NE(cipher, without_factor) << "the factor diversifies the key";
    if (factor.empty()) without_factor = cipher;
    std::vector<std::string> decrypt = {"proxy", "decrypt", "3000", cipher, "--disk", token_.disk, "--json"};
    decrypt.insert(decrypt.end(), factor.begin(), factor.end());
    EXPECT_EQ(JsonText(Succeed(decrypt), "result"), plain);
  }
}

// The order matters: the checks with the default key type 0 run before the renewal, and the check
// with key type 1 after it, on the same token and proxy.
TEST_F(ProxyCommands, TokenAndProxyAuthenticateEachOtherAlsoAfterAKeyRenewal) {
  EXPECT_EQ(Succeed({"proxy", "check"}), "proxy:    authenticated\nkey_type: 0\n");
  EXPECT_EQ(Succeed({"proxy", "check-disk", "--json"}),
            "{\"ovix_json\":1,\"disk\":\"" + token_.disk + "\",\"token\":\"authenticated\",\"result\":\"00\"}\n");
  EXPECT_EQ(Succeed({"proxy", "update-key", "3901"}), "key_id: 3901\nkey:    renewed\n");
  // The key type is printed as a number, which JsonText does not find, so the whole line is
  // compared.
  EXPECT_EQ(Succeed({"proxy", "check", "--key-type", "1", "--json"}), "{\"ovix_json\":1,\"proxy\":\"authenticated\",\"key_type\":1}\n")
      << "both sides use the renewed key";
}

// The first round compares its challenge with an empty text and so only records it; the second
// round proves that the challenge changed. Each challenge and answer has 32 hex digits, which is
// 16 bytes.
TEST_F(ProxyCommands, TheInternalAuthenticationRoundPassesWithAFreshChallengeEachTime) {
  std::string first_challenge;
  for (int round = 0; round < 2; ++round) {
    const std::string report = Succeed({"proxy", "inside-auth", "--json"});
    EXPECT_EQ(JsonText(report, "disk"), token_.disk);
    EXPECT_EQ(JsonText(report, "result"), "00") << report;
    const std::string challenge = JsonText(report, "challenge");
    EXPECT_EQ(challenge.size(), 32u) << report;
    EXPECT_EQ(JsonText(report, "answer").size(), 32u) << report;
    EXPECT_NE(challenge, first_challenge);
    first_challenge = challenge;
  }
}

TEST_F(ProxyCommands, KeyUpdatesAreNineOneALineEachForAnotherKey) {
  const std::string random = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  const std::string out = Succeed({"proxy", "key-updates", "--random", random, "--factor", "ABC"});
  ASSERT_TRUE(out.starts_with("disk:    " + token_.disk + "\nupdates:\n")) << out;
  std::set<std::string> key_ids;
  std::size_t lines = 0;
  // `at` stands on the line break before an indented line, and the next search starts one
  // character later so that it does not find the same line again.
  for (std::size_t at = out.find("\n  key_id="); at != std::string::npos; at = out.find("\n  key_id=", at + 1)) {
    // Skips the line break and two spaces. With `at` at 20 and the next line break at 93, the line
    // has 93 - 20 - 3 = 70 characters. The key identifier follows the 7 characters of "key_id=".
    const std::string line = out.substr(at + 3, out.find('\n', at + 1) - at - 3);
    const std::string key_id = line.substr(7, 4);
    // The head of the token's key update command, then the new key's cipher and a MAC.
    EXPECT_TRUE(line.starts_with("key_id=" + key_id + "  update=84D4" + key_id + "14")) << line;
    // The labels, the identifier and the two spaces take 20 characters, leaving 50 hex digits. The
    // head takes 10 of them, and the other 40 are 20 bytes, which is the hex 14 that ends the
    // head.
    EXPECT_EQ(line.size(), 70u) << line;
    key_ids.insert(key_id);
    ++lines;
  }
  // The set alone would hide a repeated identifier. Nine lines together with nine different
  // identifiers mean one line for each key.
  EXPECT_EQ(lines, 9u) << out;
  EXPECT_EQ(key_ids, (std::set<std::string>{"3900", "3901", "1300", "2353", "3600", "3000", "3001", "3002", "3003"}));
}

// The record is the selector 2a, the length 0003 and the content c0ffee, as the read below shows
// them: 42, 3 and C0FFEE. The token must open the cryptogram before the packages are checked for
// carrying it.
TEST_F(ProxyCommands, AManagementCryptogramIsWhatTheTokenOpensAndWhatThePackagesCarry) {
  const std::string record = "2a0003c0ffee";
  const std::string cryptogram = JsonText(Succeed({"proxy", "manage-cryptogram", record, "--json"}), "cryptogram");
  ASSERT_EQ(cryptogram.size(), 32u);
  Succeed({"manage", "write", "--mode", "2", cryptogram});
  EXPECT_EQ(Succeed({"manage", "read", "0x2A"}), "selector: 42\ncontent:  C0FFEE\nlength:   3\n");

  const std::string factor = "00112233445566778899AABBCCDDEEFF";
  // The package is built from the same record, and it must end with the very cryptogram made
  // above, so equal records have to give equal cryptograms.
  const std::string package = JsonText(Succeed({"proxy", "manage-package", "--kind", "0x56", "--factor", factor, record,
                                                "--disk", token_.disk, "--json"}),
                                       "package");
  EXPECT_GT(package.size(), cryptogram.size());
  EXPECT_TRUE(package.ends_with(cryptogram)) << package;

  const std::string type_record = JsonText(Succeed({"manage", "read", "0xC0", "--type", "4", "--json"}), "content");
  // Dropping two hex digits removes the first byte of the record read from the token, and 28, hex
  // for 40, takes its place to agree with --first 40.
  const std::string install = JsonText(Succeed({"proxy", "type-package", "--first", "40", "--second", "0", "--kind",
                                                "86", "--factor", factor, "28" + type_record.substr(2), "--json"}),
                                       "package");
  // With --second 1 no record is given, since type-package refuses data then.
  const std::string removal = JsonText(Succeed({"proxy", "type-package", "--first", "40", "--second", "1", "--kind",
                                                "86", "--factor", factor, "--json"}),
                                       "package");
  EXPECT_GT(install.size(), removal.size()) << "only an installation carries the record";
  const std::string record_cryptogram =
      JsonText(Succeed({"proxy", "manage-cryptogram", "28" + type_record.substr(2), "--json"}), "cryptogram");
  EXPECT_TRUE(install.ends_with(record_cryptogram));
}

// Status 5 stands for a request that failed, unlike status 2, which the command line tests below
// expect when a command stops at its arguments or finds no proxy.
TEST_F(ProxyCommands, ProxyFailuresGiveTheProxysMeaning) {
  std::map<std::string, std::string> environment = WorldEnvironment();
  // The port was free a moment ago, so the connection is refused at once and the test need not
  // wait for a timeout.
  environment["OVIX_PROXY"] = "127.0.0.1:" + std::to_string(ClosedPort());
  OvixOutcome unreachable = RunOvix({"proxy", "state", "--disk", token_.disk}, environment);
  EXPECT_EQ(unreachable.exit_status, 5);
  EXPECT_EQ(unreachable.err,
            "ovix proxy state: reading the disk state failed: result -4 (a request to the proxy failed), last error "
            "80000000: cannot connect to the proxy\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Here the proxy is reached and refuses the request itself. Only the end of the message is
  // listed, so it is searched for anywhere in stderr.
  const std::vector<Case> cases = {
      {{"proxy", "state", "--disk", "000000000000"}, "last error 090105: the proxy: no such disk"},
      {{"proxy", "encrypt", "9999", "00"}, "last error 090106: the proxy: no such key identifier"},
  };
  for (const Case& test : cases) {
    OvixOutcome outcome = Ovix(test.arguments);
    EXPECT_EQ(outcome.exit_status, 5) << outcome.err;
    EXPECT_NE(outcome.err.find(test.error), std::string::npos) << outcome.err;
  }
}

TEST(ProxyCommandLine, BadArgumentsAndNoProxyGetOneLine) {
  // No token either: every case must stop before it is looked for.
  auto run_with_proxy = [](const std::string& proxy) {
    // The proxy is captured by value because the returned function is called after
    // `run_with_proxy` has returned and its parameter is gone.
    return [proxy](const std::vector<std::string>& arguments) {
      return RunOvix(arguments, {{"OVIX_PROXY", proxy}, {"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}});
    };
  };
  // The arguments of the first three cases are well formed, so the missing proxy is what stops
  // them. The last one names a proxy whose host is not accepted.
  ExpectOutcomes(
      {
          {{"proxy", "state"}, 2, "ovix proxy state: no proxy"},
          {{"proxy", "check"}, 2, "ovix proxy check: no proxy"},
          {{"proxy", "encrypt", "3000", "00"}, 2, "ovix proxy encrypt: no proxy"},
          {{"proxy", "show", "--proxy", "localhost:80"}, 2, "ovix proxy show: the proxy is HOST:PORT"},
      },
      run_with_proxy(""));
  // A proxy is set here, so each refusal comes from the arguments. The values sit next to the
  // limits: a disk number of 11 digits, then one of 12 characters with a letter; data with an odd
  // digit, then an even count that is not hex; a factor one character over 20. ExpectOutcomes
  // compares only the start of the line, so some messages are cut short.
  ExpectOutcomes(
      {
          {{"proxy", "set-state", "4"}, 2, "ovix: state: Value 4 not in range"},
          {{"proxy", "check", "--key-type", "2"}, 2, "ovix: --key-type"},
          {{"proxy", "state", "--disk", "66123456789"}, 2, "ovix proxy state: a disk number has 12 decimal digits"},
          {{"proxy", "state", "--disk", "66123456789X"}, 2, "ovix proxy state: a disk number has 12"},
          {{"proxy", "encrypt", "300", "00"}, 2, "ovix proxy encrypt: a key identifier has 4 digits"},
          {{"proxy", "encrypt", "3000", "0"}, 2, "ovix proxy encrypt: the data is not hex text of whole bytes"},
          {{"proxy", "decrypt", "3000", "ZZ"}, 2, "ovix proxy decrypt: the data is not hex"},
          {{"proxy", "encrypt", "3000", "00", "--factor", "0011"}, 2, "ovix proxy encrypt: a factor has 32 hex digits"},
          {{"proxy", "update-key", "3000", "--factor", std::string(21, 'f')},
           2,
           "ovix proxy update-key: the factor has 21 characters, more than the 20"},
      },
      run_with_proxy("127.0.0.1:9"));
}

TEST(ProxyCommandLine, PackagesAndChallengesCheckTheirArgumentsFirst) {
  const std::string factor = "00112233445566778899AABBCCDDEEFF";
  // These arguments are complete and valid, so that the absent proxy is the only reason left to
  // stop.
  ExpectOutcomes(
      {
          {{"proxy", "inside-auth"}, 2, "ovix proxy inside-auth: no proxy"},
          {{"proxy", "key-updates", "--random", factor}, 2, "ovix proxy key-updates: no proxy"},
          {{"proxy", "manage-cryptogram", "00"}, 2, "ovix proxy manage-cryptogram: no proxy"},
      },
      [](const std::vector<std::string>& arguments) {
        return RunOvix(arguments, {{"OVIX_PROXY", ""}, {"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}});
      });
  // 31 zeros and a G have the right length, so that case gets past the length check to the one for
  // hex. 256 is one more than a byte holds. For type-package, --second decides about the data: 0
  // requires it and 1 forbids it, and both wrong pairings are tried.
  ExpectOutcomes(
      {
          {{"proxy", "key-updates"}, 2, "ovix: --random is required"},
          {{"proxy", "key-updates", "--random", "0011"}, 2, "ovix proxy key-updates: --random has 32 hex digits"},
          {{"proxy", "key-updates", "--random", std::string(31, '0') + "G"},
           2,
           "ovix proxy key-updates: --random is not hex"},
          {{"proxy", "key-updates", "--random", factor, "--disk", "1"}, 2, "ovix proxy key-updates: a disk number has"},
          {{"proxy", "manage-cryptogram", ""}, 2, "ovix proxy manage-cryptogram: no data given"},
          {{"proxy", "manage-cryptogram", "ABC"}, 2, "ovix proxy manage-cryptogram: the data is not hex"},
          {{"proxy", "manage-package", "--factor", factor, "00"}, 2, "ovix: --kind is required"},
          {{"proxy", "manage-package", "--kind", "256", "--factor", factor, "00"}, 2, "ovix: --kind"},
          {{"proxy", "manage-package", "--kind", "1", "--factor", "00", "00"},
           2,
           "ovix proxy manage-package: --factor has 32 hex digits"},
          {{"proxy", "manage-package", "--kind", "1", "--factor", factor}, 2, "ovix: data is required"},
          {{"proxy", "type-package", "--first", "4", "--second", "0", "--kind", "1", "--factor", factor},
           2,
           "ovix proxy type-package: no data given"},
          {{"proxy", "type-package", "--first", "4", "--second", "1", "--kind", "1", "--factor", factor, "00"},
           2,
           "ovix proxy type-package: with --second not 0 the package carries no data"},
          {{"proxy", "type-package", "--first", "256", "--second", "0", "--kind", "1", "--factor", factor, "00"},
           2,
           "ovix: --first"},
      },
      [](const std::vector<std::string>& arguments) {
        // The proxy only has to be set: the cases must end with status 2 before a connection to it
        // or the token matters.
        return RunOvix(arguments, {{"OVIX_PROXY", "127.0.0.1:9"}, {"OVIX_TOKEN_SIM", "/nonexistent/token.sock"}});
      });
}

}  // namespace
}  // namespace ovix::tool_tests
