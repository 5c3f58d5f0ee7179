/*
 * Drives the OX_ exports that talk to the proxy against a scripted proxy and a scripted token,
 * checking return codes, the last error, the requests sent and the text left in out. Exports()
 * holds valid arguments per export; tests fetch an entry with Find, spoil or vary one argument
 * through Run or RunWith, and read back what the fixture recorded. Replies are queued with Expect
 * before the call, so their order has to match the order in which the export asks for them. The
 * codes pinned here are 0 for success, -1 for a token failure, -2 for no open token, -3 for a bad
 * argument and -4 for a failed proxy exchange.
 */
#include "proxy/proxy_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "ovixbase.h"
#include "proxy/message_names.h"
#include "proxy/reply_elements.h"
#include "proxy/tcp_channel.h"
#include "support/proxy_fixture.h"
#include "support/reference_package.h"

namespace ovix {
namespace {

using ::testing::MatchesRegex;
using testing::Element;
using testing::ElementNames;
using testing::ElementText;
using testing::ReplyWith;
using Bytes = std::vector<std::uint8_t>;

constexpr char kDisk[] = "123456789012";
// The form a disk number takes in a request: the caller's 12 characters behind four zeros, 16 in
// all.
constexpr char kWireDisk[] = "0000123456789012";
// The number OpenApplication's token reports: not the caller's disk, so that a mix-up shows.
constexpr char kTokenWireDisk[] = "0000987654321098";
// Holds both letter cases, and the next two are lower case, so that comparing a request with
// Upper() of them proves that the export upper-cases hex text on its way out.
const std::string kFactor = "0123456789abcdef0123456789ABCDEF";
const std::string kRandom = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
const std::string kEncrypted = "c1c2c3c4c5c6c7c8c9cacbcccdcecfd0";
// 16 bytes of hex text, so that no "80" fill muddles what the proxy is sent.
const std::string kData = "00112233445566778899aabbccddeeff";
// As a scanner may deliver it, letters of both cases and look-alikes among the digits.
const std::string kScannedCode = "Ab0123456789JjZz0123456789abcdef";
// What kScannedCode must become: a to f turn into 1 to 6 in either case, so "Ab" gives "12", while
// J and Z turn into a lower-case "a", so "JjZz" gives "aaaa". Digits stay as they are.
const std::string kNormalisedCode = "120123456789aaaa0123456789123456";
// Planted as the last error before a call that must be refused, so that any write to it shows,
// even a reset to zero.
constexpr std::uint32_t kUnchanged = 0x1234;

// Touches only a to z, independent of the locale, which is what hex text and identifiers need.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The one-block management package, the kind byte in place of the marker's last byte.
Bytes ExpectedPackage(std::uint8_t kind, Bytes header, const Bytes& data) {
  return testing::ReferencePackage(kind, std::move(header), data);
}

// One export with arguments that pass every check; the last argument is its out.
struct Export {
  // Key for Find. It also tells apart two entries for the same export called with different fixed
  // numbers, such as "(second 0)" and "(second 2)".
  std::string name;
  std::vector<std::string> args;
  // Takes the pointers in the order of args. Numeric parameters are fixed inside the lambda, so
  // tests that vary them call the export directly.
  std::function<int(std::vector<char*>&)> call;
  // The authentication relays, and the exports that write only what succeeded.
  bool keeps_out_on_failure = false;
};

// Built on the first call and shared by all tests, hence const: Run works on a copy of args. The
// empty string closing each list only reserves the slot that Run fills with the out pointer, so
// slot numbers in the tests are indexes into these lists, out included.
const std::vector<Export>& Exports() {
  static const std::vector<Export> exports = {
      {"OX_NetRequestInsideAuth", {kDisk, ""}, [](auto& a) { return OX_NetRequestInsideAuth(a[0], a[1]); }, true},
      {"OX_NetCheckInsideAuth", {kDisk, kRandom, kEncrypted, ""},
       [](auto& a) { return OX_NetCheckInsideAuth(a[0], a[1], a[2], a[3]); }, true},
      {"OX_NetIssueUpdateKey", {kDisk, kFactor, kRandom, ""},
       [](auto& a) { return OX_NetIssueUpdateKey(a[0], a[1], a[2], a[3]); }, true},
      {"OX_NetGenerateManageMw", {kDisk, kData, ""}, [](auto& a) { return OX_NetGenerateManageMw(a[0], a[1], a[2]); }},
      {"OX_NetGenerateManageSafeMw", {kDisk, kData, kFactor, ""},
       [](auto& a) { return OX_NetGenerateManageSafeMw(0x21, a[0], a[1], a[2], a[3]); }, true},
      {"OX_NetGenerateUpdateInvoTypeMw(second 0)", {kDisk, kData, kFactor, ""},
       [](auto& a) { return OX_NetGenerateUpdateInvoTypeMw(0x11, 0, 0x33, a[0], a[1], a[2], a[3]); }, true},
      {"OX_NetGenerateUpdateInvoTypeMw(second 2)", {kDisk, kData, kFactor, ""},
       [](auto& a) { return OX_NetGenerateUpdateInvoTypeMw(0x11, 2, 0x44, a[0], a[1], a[2], a[3]); }, true},
      {"OX_QueryState", {kDisk, ""}, [](auto& a) { return OX_QueryState(a[0], a[1]); }},
      {"OX_ChangeState(3)", {kDisk, ""}, [](auto& a) { return OX_ChangeState(a[0], 3, a[1]); }},
      {"OX_DataEncrypt", {"3001", kDisk, kData, "a1b2", ""},
       [](auto& a) { return OX_DataEncrypt(a[0], a[1], a[2], a[3], a[4]); }},
      {"OX_DataDecrypt", {"3001", kDisk, kData, "a1b2", ""},
       [](auto& a) { return OX_DataDecrypt(a[0], a[1], a[2], a[3], a[4]); }},
      {"OX_RestoreHYM", {kDisk, "20200413", "91110108MA01ABCD2X", "11101080000", kScannedCode, "AABB100800", "01", ""},
       [](auto& a) { return OX_RestoreHYM(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); }},
      {"OX_VerifyJYM",
       {kDisk, "20200413", "91110108MA01ABCD2X", "11101080000", "0123456789abcdef0123456789abcd", "xy1234abcd", ""},
       [](auto& a) { return OX_VerifyJYM(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); }},
  };
  return exports;
}

const Export& Find(std::string_view name) {
  const auto& exports = Exports();
  auto it = std::find_if(exports.begin(), exports.end(), [&](const Export& e) { return e.name == name; });
  // A misspelt name in a test table ends the test with the name in the message, instead of
  // dereferencing end().
  if (it == exports.end()) throw std::invalid_argument(std::string(name));
  return *it;
}

// Larger than any slot, so the comparison in Run leaves every pointer in place.
constexpr std::size_t kNoNull = std::numeric_limits<std::size_t>::max();

class ProxyOperationsTest : public testing::ProxyTest {
 protected:
  // Calls the export with `args` (copied, as the code is normalised in place), its
  // out pointing at `out_buffer`, and argument `null_slot` replaced by a null pointer.
  static int Run(const Export& e, std::vector<std::string> args, char* out_buffer, std::size_t null_slot = kNoNull) {
    // The pointers reach into the by-value args, which live until the export has returned. An
    // in-place change by the export therefore never gets back to the shared table.
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.back() = out_buffer;
    // Has to come after out is set: when null_slot is the last slot, the opposite order would put
    // the real buffer back and the null out would go untested.
    if (null_slot < pointers.size()) pointers[null_slot] = nullptr;
    return e.call(pointers);
  }
  int Run(const Export& e) { return Run(e, e.args, out); }
  int RunWith(const Export& e, std::size_t slot, std::string value) {
    std::vector<std::string> args = e.args;
    // at() throws on a slot the export does not have, so a wrong table entry cannot write outside
    // the list.
    args.at(slot) = std::move(value);
    return Run(e, std::move(args), out);
  }

  // Gives a literal the writable, NUL-terminated storage that the exports' char* parameters ask
  // for. The pointer stays good for the whole test because a deque does not move its elements on
  // push_back; a vector would, and short strings would take their characters with them.
  char* Text(std::string text) {
    texts_.push_back(std::move(text));
    return texts_.back().data();
  }
  std::string Request(std::size_t index) const { return proxy.requests().at(index); }
  std::string Root(std::size_t index) const { return ElementNames(Request(index)).at(0); }

  // Opens a token under the given application number, which the exports later send to the proxy as
  // the authentication type. The six scripted bytes 98 76 54 32 10 98 are the disk number behind
  // kTokenWireDisk. A failed ASSERT in here leaves only this helper; the test itself goes on.
  void OpenApplication(std::uint8_t application) {
    ForgetToken();
    token.Expect({.data = {0x98, 0x76, 0x54, 0x32, 0x10, 0x98}});
    char reply[513];
    ASSERT_EQ(OX_OpenApp(application, reply), 0);
    // Drops the commands used for opening, so that tests can count and index token commands from
    // zero.
    token.sent.clear();
  }

  void CloseProxyPort() {
    // Arrays rather than literals, as OX_SetAddr is given writable text. Port 1 on the loopback
    // address stands for a port where nobody listens.
    char address[] = "127.0.0.1";
    char path[] = "/proxy";
    OX_SetAddr(address, 1, path);
  }

  // Roomier than the largest documented out size used below, 6144, so the tests that share it need
  // no sizes of their own. The exact limits are checked with separate buffers.
  char out[8192] = {};

 private:
  std::deque<std::string> texts_;
};

// Collects one bad value per refusal, keeps the other arguments valid, and expects -3 with the
// last error untouched. The request list is checked once at the end, so a single refusal that
// reached the proxy fails the test.
TEST_F(ProxyOperationsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Refusal {
    std::string export_name;
    std::size_t slot;
    std::string value;
  };
  std::vector<Refusal> refusals;
  for (const Export& e : Exports()) {
    // These two take the disk number as their second argument and check only its length. The
    // 12-character value with a letter is therefore skipped for them;
    // ArgumentsAtTheEdgesPassTheChecks shows that letters get through.
    const bool length_only = e.name == "OX_DataEncrypt" || e.name == "OX_DataDecrypt";
    for (std::string disk : {"12345678901", "1234567890123", "12345678901A"}) {
      if (length_only && disk.size() == 12) continue;
      refusals.push_back({e.name, length_only ? 1u : 0u, disk});
    }
  }
  // One character to either side of the required 32. The factor of OX_NetIssueUpdateKey, slot 1,
  // is missing from the list because it may be empty.
  for (std::string bad : {std::string(31, 'a'), std::string(33, 'a')}) {
    refusals.push_back({"OX_NetCheckInsideAuth", 1, bad});
    refusals.push_back({"OX_NetCheckInsideAuth", 2, bad});
    refusals.push_back({"OX_NetIssueUpdateKey", 2, bad});
    refusals.push_back({"OX_NetGenerateManageSafeMw", 2, bad});
    refusals.push_back({"OX_NetGenerateUpdateInvoTypeMw(second 0)", 2, bad});
    refusals.push_back({"OX_NetGenerateUpdateInvoTypeMw(second 2)", 2, bad});
    refusals.push_back({"OX_RestoreHYM", 4, bad});  // the layout asks for 32
  }
  for (const char* name : {"OX_NetGenerateManageMw", "OX_NetGenerateManageSafeMw", "OX_NetGenerateUpdateInvoTypeMw(second 0)",
                           "OX_NetGenerateUpdateInvoTypeMw(second 2)"}) {
    refusals.push_back({name, 1, ""});
  }
  for (const char* name : {"OX_DataEncrypt", "OX_DataDecrypt"}) {
    // Three and five characters: the key id has to be exactly four.
    refusals.push_back({name, 0, "300"});
    refusals.push_back({name, 0, "30010"});
    refusals.push_back({name, 2, ""});
  }
  for (const char* name : {"OX_RestoreHYM", "OX_VerifyJYM"}) {
    // Covers 29 February outside a leap year, month 13, 31 April, seven and nine characters, and
    // eight characters with a dash among them. A check of length and digits alone would let the
    // first three through.
    for (const char* date : {"20210229", "20201301", "20200431", "2020041", "202004130", "2020-413"}) {
      refusals.push_back({name, 1, date});
    }
    // The taxpayer id may have up to 20 characters, each from 0x20 to 0x7F: here one character too
    // many, then the byte values just below and just above that range.
    refusals.push_back({name, 2, std::string(21, '1')});
    refusals.push_back({name, 2, "91110108\x1f"});
    refusals.push_back({name, 2, "91110108\x80"});
  }
  // Five characters fall short of the three bytes, six hex characters, that are read from the
  // layout's end; 251 + 6 = 257 is one more than the 256 allowed.
  refusals.push_back({"OX_RestoreHYM", 5, "10080"});
  refusals.push_back({"OX_RestoreHYM", 5, std::string(251, '0') + "100800"});
  // One above the longest plain text that is accepted, 2015 characters.
  refusals.push_back({"OX_VerifyJYM", 4, std::string(2016, '1')});

  for (const Refusal& r : refusals) {
    SetLastError(kUnchanged);
    EXPECT_EQ(RunWith(Find(r.export_name), r.slot, r.value), -3) << r.export_name << " argument " << r.slot << " = \""
                                                                 << r.value << "\"";
    EXPECT_EQ(LastError(), kUnchanged) << r.export_name << " argument " << r.slot;
  }
  // The table fixes the state at 3, so other values need a direct call. States 0 and 3 are
  // accepted further down, which puts the upper limit between 3 and 4.
  for (unsigned char state : {4, 255}) {
    SetLastError(kUnchanged);
    EXPECT_EQ(OX_ChangeState(Text(kDisk), state, out), -3) << int{state};
    EXPECT_EQ(LastError(), kUnchanged);
  }
  EXPECT_TRUE(proxy.requests().empty());
}

// Walks through every slot, the out pointer included, with the remaining arguments valid, so the
// -3 can only come from the null pointer.
TEST_F(ProxyOperationsTest, NullPointersAreRefused) {
  for (const Export& e : Exports()) {
    for (std::size_t slot = 0; slot < e.args.size(); ++slot) {
      SetLastError(kUnchanged);
      EXPECT_EQ(Run(e, e.args, out, slot), -3) << e.name << " argument " << slot;
      EXPECT_EQ(LastError(), kUnchanged) << e.name;
    }
  }
  EXPECT_TRUE(proxy.requests().empty());
}

// Values at the edge of what each check allows reach the proxy (whose error ends the call).
TEST_F(ProxyOperationsTest, ArgumentsAtTheEdgesPassTheChecks) {
  // Counterpart of the refusals: the same slots with values that just pass. "
  // 2345678901234567\x7f~!" has exactly 20 characters and both ends of the allowed range, and 250
  // + 6 = 256 is the longest layout.
  struct Accepted {
    std::string export_name;
    std::size_t slot;
    std::string value;
  };
  const Accepted cases[] = {
      {"OX_DataEncrypt", 1, "ABCDEFGHIJKL"},
      {"OX_DataDecrypt", 1, "abcdefghijkl"},
      {"OX_DataEncrypt", 3, ""},
      {"OX_DataDecrypt", 3, ""},
      {"OX_NetIssueUpdateKey", 1, ""},
      {"OX_RestoreHYM", 1, "20200229"},
      {"OX_VerifyJYM", 1, "20000229"},
      {"OX_RestoreHYM", 2, " 2345678901234567\x7f~!"},
      {"OX_VerifyJYM", 2, ""},
      {"OX_RestoreHYM", 5, "100800"},
      {"OX_RestoreHYM", 5, std::string(250, 'F') + "100800"},
      {"OX_VerifyJYM", 4, std::string(2015, '1')},
      {"OX_VerifyJYM", 4, ""},
  };
  for (const Accepted& c : cases) {
    const std::size_t before = proxy.requests().size();
    // The scripted error tells the outcomes apart: a refused argument would give -3 and no
    // request, while -4 with 0x1F means that the request went out and its answer was read. The
    // error text is read as hexadecimal.
    proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
    EXPECT_EQ(RunWith(Find(c.export_name), c.slot, c.value), -4) << c.export_name << " argument " << c.slot;
    EXPECT_EQ(LastError(), 0x1Fu) << c.export_name;
    EXPECT_EQ(proxy.requests().size(), before + 1) << c.export_name << " argument " << c.slot;
  }
  for (unsigned char state : {0, 3}) {
    proxy.Expect(ReplyWith({Element(gbk::kResult, "ok")}));
    EXPECT_EQ(OX_ChangeState(Text(kDisk), state, out), 0) << int{state};
    // The state goes out as decimal text, so 3 is sent as "3".
    EXPECT_EQ(ElementText(proxy.requests().back(), gbk::kDiskState), std::to_string(state));
  }
}

// Runs each relay once with its table arguments and compares the request's root and fields as well
// as the text handed back. OX_NetGenerateManageMw turns out to be a data encryption with key id
// 3000 and an empty factor.
TEST_F(ProxyOperationsTest, RelaysSendTheirRequestAndDeliverTheResultText) {
  using Field = std::pair<std::string_view, std::string>;
  struct Relay {
    std::string export_name;
    std::string_view root;
    std::vector<Field> fields;
    std::string_view result_name;
  };
  const Relay relays[] = {
      {"OX_NetRequestInsideAuth", gbk::kRequestInsideAuth, {{gbk::kDiskNumber, kWireDisk}}, gbk::kRandomNumber},
      {"OX_NetCheckInsideAuth",
       gbk::kInsideAuth,
       {{gbk::kDiskNumber, kWireDisk}, {gbk::kRandomNumber, Upper(kRandom)}, {gbk::kEncryptedRandom, Upper(kEncrypted)},
        {gbk::kAuthType, "1"}},
       gbk::kInsideAuthResult},
      {"OX_QueryState", gbk::kQueryDiskState, {{gbk::kDiskNumber, kWireDisk}}, gbk::kResult},
      {"OX_ChangeState(3)", gbk::kDiskStateChange, {{gbk::kDiskNumber, kWireDisk}, {gbk::kDiskState, "3"}}, gbk::kResult},
      {"OX_DataEncrypt",
       gbk::kDataEncryption,
       {{gbk::kDiskNumber, kWireDisk}, {gbk::kFactor, "A1B2"}, {gbk::kData, Upper(kData)}, {gbk::kKeyId, "3001"}},
       gbk::kEncryptionResult},
      {"OX_DataDecrypt",
       gbk::kDataDecryption,
       {{gbk::kDiskNumber, kWireDisk}, {gbk::kFactor, "A1B2"}, {gbk::kData, Upper(kData)}, {gbk::kKeyId, "3001"}},
       gbk::kDecryptionResult},
      {"OX_NetGenerateManageMw",
       gbk::kDataEncryption,
       {{gbk::kDiskNumber, kWireDisk}, {gbk::kFactor, ""}, {gbk::kData, Upper(kData)}, {gbk::kKeyId, "3000"}},
       gbk::kEncryptionResult},
  };
  for (const Relay& r : relays) {
    const std::size_t before = proxy.requests().size();
    // The number in the result differs for each relay, so text left over from an earlier round
    // cannot pass for the new one. "stale" does the same for the first round.
    proxy.Expect(ReplyWith({Element(r.result_name, "Result-of-" + std::to_string(before))}));
    std::strcpy(out, "stale");
    ASSERT_EQ(Run(Find(r.export_name)), 0) << r.export_name;
    EXPECT_EQ(std::string(out), "Result-of-" + std::to_string(before)) << r.export_name;
    ASSERT_EQ(proxy.requests().size(), before + 1) << r.export_name;
    EXPECT_EQ(Root(before), r.root) << r.export_name;
    for (const Field& field : r.fields) {
      EXPECT_EQ(ElementText(Request(before), field.first), field.second) << r.export_name;
    }
  }
}

// Pairs each way of failing with each export. The code is the proxy's own error number when it
// answered, and 0x80000000 when no connection came about.
TEST_F(ProxyOperationsTest, AFailedRequestReturnsMinusFourWithTheProxysCode) {
  struct Failure {
    const char* name;
    std::function<void()> arrange;
    std::uint32_t code;
  };
  const Failure failures[] = {
      {"proxy error 1f", [&] { proxy.Expect(ReplyWith({Element(gbk::kError, "1f")})); }, 0x1F},
      {"closed port", [&] { CloseProxyPort(); }, 0x80000000},
  };
  for (const Failure& f : failures) {
    for (const Export& e : Exports()) {
      f.arrange();
      std::strcpy(out, "untouched");
      SetLastError(0);
      EXPECT_EQ(Run(e), -4) << f.name << ": " << e.name;
      EXPECT_EQ(LastError(), f.code) << f.name << ": " << e.name;
      // Nothing came back before the failure, so only an authentication relay keeps the old text.
      EXPECT_EQ(std::string(out), e.keeps_out_on_failure ? "untouched" : "") << f.name << ": " << e.name;
    }
  }
}

// One call leads to nine requests, one per key id, and out collects header, ciphertext and MAC of
// each reply without separators: "h0k0m0h1k1m1" and so on. The position in ids is the expected
// position in the request list, so a changed order fails.
TEST_F(ProxyOperationsTest, IssueUpdateKeyRenewsTheNineKeysInOrder) {
  const std::string ids[] = {"3900", "3901", "1300", "2353", "3600", "3000", "3001", "3002", "3003"};
  std::string expected;
  for (int i = 0; i < 9; ++i) {
    const std::string n = std::to_string(i);
    proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "h" + n), Element(gbk::kKeyCiphertext, "k" + n),
                            Element(gbk::kMac, "m" + n)}));
    expected += "h" + n + "k" + n + "m" + n;
  }
  ASSERT_EQ(Run(Find("OX_NetIssueUpdateKey")), 0);
  EXPECT_EQ(std::string(out), expected);
  ASSERT_EQ(proxy.requests().size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const std::string request = Request(i);
    EXPECT_EQ(Root(i), gbk::kKeyUpdate) << ids[i];
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), kWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kCashRegisterNumber), "0000");
    // The key id sits inside the command header too: for 3900 the text is "84D4390014".
    EXPECT_EQ(ElementText(request, gbk::kCommandHeader), "84D4" + ids[i] + "14");
    EXPECT_EQ(ElementText(request, gbk::kRandomNumber), Upper(kRandom));
    EXPECT_EQ(ElementText(request, gbk::kKeyId), ids[i]);
    EXPECT_EQ(ElementText(request, gbk::kSystemId), "00");
    EXPECT_EQ(ElementText(request, gbk::kFactor), Upper(kFactor));
  }
}

// Three full replies and a fourth without its MAC. The call ends with -4, yet out holds the three
// finished keys, and the fourth request is the last one: the remaining five keys are not asked
// for.
TEST_F(ProxyOperationsTest, IssueUpdateKeyKeepsOnlyTheKeysIssuedBeforeAFailure) {
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "h" + n), Element(gbk::kKeyCiphertext, "k" + n),
                            Element(gbk::kMac, "m" + n)}));
  }
  // Half an answer for 2353: what it did carry must not reach the caller.
  proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "h3"), Element(gbk::kKeyCiphertext, "k3")}));
  std::strcpy(out, "untouched");
  EXPECT_EQ(Run(Find("OX_NetIssueUpdateKey")), -4);
  EXPECT_EQ(LastError(), kProxyNoOpeningTag);
  EXPECT_EQ(std::string(out), "h0k0m0h1k1m1h2k2m2");
  EXPECT_EQ(proxy.requests().size(), 4u);
}

// Tries each export with a text that just fits and with one a single character longer. For a size
// of 1024, 1023 characters plus the NUL give 0, while 1024 characters give -4 with
// kProxyReplyIncomplete.
TEST_F(ProxyOperationsTest, ResultsLongerThanTheDocumentedOutSizeAreRefused) {
  auto single = [this](std::string_view name) {
    // Copies name, since the parameter is gone by the time the returned lambda runs.
    return [this, name](std::size_t length) { proxy.Expect(ReplyWith({Element(name, std::string(length, '7'))})); };
  };
  struct Bound {
    std::string export_name;
    std::size_t size;  // NUL included
    std::function<void(std::size_t)> script;  // replies that make an out text of that length
  };
  const Bound bounds[] = {
      {"OX_QueryState", 1024, single(gbk::kResult)},
      {"OX_ChangeState(3)", 1024, single(gbk::kResult)},
      {"OX_NetRequestInsideAuth", 1024, single(gbk::kRandomNumber)},
      {"OX_NetCheckInsideAuth", 1024, single(gbk::kInsideAuthResult)},
      {"OX_DataEncrypt", 2 * kData.size() + 64, single(gbk::kEncryptionResult)},
      {"OX_DataDecrypt", 2 * kData.size() + 64, single(gbk::kDecryptionResult)},
      {"OX_NetGenerateManageMw", 2 * kData.size() + 64, single(gbk::kEncryptionResult)},
      {"OX_VerifyJYM", 2305, single(gbk::kAuthResult)},
      {"OX_RestoreHYM", 2305, single(gbk::kAuthResult)},
      {"OX_NetGenerateUpdateInvoTypeMw(second 2)", 6144, single(gbk::kEncryptionResult)},
      {"OX_NetGenerateManageSafeMw", 6144,
       [this](std::size_t length) {
         proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(40, 'C'))}));
         proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(length - 40, '7'))}));
       }},
      {"OX_NetIssueUpdateKey", 2296,
       [this](std::size_t length) {
         for (std::size_t i = 0; i < 9; ++i) {
           // The first eight keys take 8 * 255 = 2040 characters and the ninth takes the
           // remainder: 255 for the fitting length of 2295, 256 for the refused one. "H" and "M"
           // account for two characters of each part, hence part - 2.
           const std::size_t part = i < 8 ? 255 : length - 8 * 255;
           proxy.Expect(ReplyWith({Element(gbk::kCommandHeader, "H"), Element(gbk::kKeyCiphertext, std::string(part - 2, 'K')),
                                   Element(gbk::kMac, "M")}));
         }
       }},
  };
  constexpr char kCanary = '#';
  for (const Bound& b : bounds) {
    for (std::size_t length : {b.size - 1, b.size}) {
      b.script(length);
      // The 16 bytes beyond the documented size are real memory, so an overlong write shows up as
      // a changed canary instead of damaging the heap. They are checked after refusals as well.
      std::vector<char> buffer(b.size + 16, kCanary);
      buffer[0] = '\0';
      const bool fits = length < b.size;
      SetLastError(0);
      EXPECT_EQ(Run(Find(b.export_name), Find(b.export_name).args, buffer.data()), fits ? 0 : -4)
          << b.export_name << " " << length;
      if (fits) {
        EXPECT_EQ(std::strlen(buffer.data()), length) << b.export_name;
      } else {
        EXPECT_EQ(LastError(), kProxyReplyIncomplete) << b.export_name;
      }
      EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(b.size), buffer.end(), [](char c) { return c == kCanary; }))
          << b.export_name << " wrote past its out with " << length;
    }
  }
}

// These exports make up to two requests: the data is encrypted first, then a secure command
// carries a package built from the returned ciphertext, not from the plain data. Out receives the
// secure command's result followed by that ciphertext.
TEST_F(ProxyOperationsTest, ManagementPackagesDescribeTheDataCiphertext) {
  const std::string ciphertext = "00112233445566778899AABBCCDDEEFF0123A5C7";  // 20 bytes
  struct Case {
    std::string export_name;
    // False for a second number of 2: the data argument is still passed and checked, but nothing
    // is encrypted, one request goes out and the package is built over empty data.
    bool encrypts_data;
    std::uint8_t kind;
    // Expected header bytes: 16 alone, or 18 followed by the first two numbers of the call, so
    // (0x11, 2, 0x44) gives 18, 0x11, 2 and leaves 0x44 as the kind.
    Bytes header;
  };
  const Case cases[] = {
      {"OX_NetGenerateManageSafeMw", true, 0x21, {16}},
      {"OX_NetGenerateUpdateInvoTypeMw(second 0)", true, 0x33, {18, 0x11, 0}},
      {"OX_NetGenerateUpdateInvoTypeMw(second 2)", false, 0x44, {18, 0x11, 2}},
  };
  for (const Case& c : cases) {
    const std::size_t before = proxy.requests().size();
    if (c.encrypts_data) proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, ciphertext)}));
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "Auth9")}));
    ASSERT_EQ(Run(Find(c.export_name)), 0) << c.export_name;
    EXPECT_EQ(std::string(out), c.encrypts_data ? "Auth9" + ciphertext : "Auth9") << c.export_name;
    ASSERT_EQ(proxy.requests().size(), before + (c.encrypts_data ? 2 : 1)) << c.export_name;
    if (c.encrypts_data) {
      const std::string encryption = Request(before);
      EXPECT_EQ(Root(before), gbk::kDataEncryption) << c.export_name;
      EXPECT_EQ(ElementText(encryption, gbk::kKeyId), "3000") << c.export_name;
      EXPECT_EQ(ElementText(encryption, gbk::kFactor), "") << c.export_name;
      EXPECT_EQ(ElementText(encryption, gbk::kData), Upper(kData)) << c.export_name;
    }
    const std::size_t last = proxy.requests().size() - 1;
    const std::string secure = Request(last);
    EXPECT_EQ(Root(last), gbk::kSecureCommand) << c.export_name;
    EXPECT_EQ(ElementText(secure, gbk::kDiskNumber), kWireDisk) << c.export_name;
    EXPECT_EQ(ElementText(secure, gbk::kProcessKeyFactor), Upper(kFactor)) << c.export_name;
    EXPECT_EQ(ElementText(secure, gbk::kAuthType), "1") << c.export_name;
    const std::string package = ElementText(secure, gbk::kData);
    // 1024 upper-case hex characters are 512 bytes, the same for 20 bytes of ciphertext and for
    // none.
    EXPECT_THAT(package, MatchesRegex("[0-9A-F]{1024}")) << c.export_name;
    const Bytes data = c.encrypts_data ? HexToBytes(ciphertext) : Bytes{};
    EXPECT_EQ(HexToBytes(package), ExpectedPackage(c.kind, c.header, data)) << c.export_name;
  }
}

// Limits the ciphertext between the two requests: 4096 characters end the call after the first
// one, 4095 go through. This is a separate limit from the one on out, since "Auth" plus 4095
// characters is well below 6144.
TEST_F(ProxyOperationsTest, ADataCiphertextBeyondOnePackageIsRefusedBeforeTheSecureCommand) {
  for (const char* name : {"OX_NetGenerateManageSafeMw", "OX_NetGenerateUpdateInvoTypeMw(second 0)"}) {
    const std::size_t before = proxy.requests().size();
    proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(4096, 'C'))}));
    EXPECT_EQ(Run(Find(name)), -4) << name;
    EXPECT_EQ(LastError(), kProxyReplyIncomplete) << name;
    EXPECT_EQ(proxy.requests().size(), before + 1) << name;
  }
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, std::string(4095, 'C'))}));
  proxy.Expect(ReplyWith({Element(gbk::kEncryptionResult, "Auth")}));
  EXPECT_EQ(Run(Find("OX_NetGenerateManageSafeMw")), 0) << "4095 characters still fit";
  EXPECT_EQ(std::string(out), "Auth" + std::string(4095, 'C'));
}

// Without an open token the call gives -2 before it turns to the token or the proxy.
TEST_F(ProxyOperationsTest, CheckProxyNeedsAnOpenToken) {
  EXPECT_EQ(OX_CheckProxy(1), -2);
  EXPECT_TRUE(token.sent.empty());
  EXPECT_TRUE(proxy.requests().empty());
}

// Follows the exchange: the token supplies 16 random bytes, the proxy encrypts them, and the token
// receives the result. The two cases cover a result that is too long and one that is too short for
// the token.
TEST_F(ProxyOperationsTest, CheckProxyHandsTheProxysAnswerToTheToken) {
  const Bytes random = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  struct Case {
    std::uint8_t application;
    std::uint8_t key_type;
    std::string encrypted;
    Bytes to_token;
  };
  const Case cases[] = {
      {0, 7, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3",
       {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}},
      {2, 0xFF, "c1c2c3", {0xC1, 0xC2, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    OpenApplication(c.application);
    token.Expect({.data = random});
    proxy.Expect(ReplyWith({Element(gbk::kEncryptedRandom, c.encrypted)}));
    ASSERT_EQ(OX_CheckProxy(c.key_type), 0) << c.encrypted;
    ASSERT_EQ(token.sent.size(), 2u);
    EXPECT_EQ(token.sent[0].code(), 6);
    EXPECT_EQ(token.sent[0].p1(), 16);
    const std::string request = proxy.requests().back();
    EXPECT_EQ(ElementNames(request).at(0), gbk::kExternalAuth);
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), kTokenWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kRandomNumber), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(ElementText(request, gbk::kAuthType), std::to_string(c.application));
    // Numbers travel as decimal text, so key type 0xFF is sent as "255", whereas the token command
    // carries the same value as its raw p1 byte.
    EXPECT_EQ(ElementText(request, gbk::kKeyType), std::to_string(c.key_type));
    EXPECT_EQ(token.sent[1].code(), 9);
    EXPECT_EQ(token.sent[1].p1(), c.key_type);
    EXPECT_EQ(token.sent[1].data, c.to_token) << c.encrypted;
  }
}

// The return value tells which side failed: -1 with the token's status word when the token turns
// the proxy's answer down, -4 with the proxy's code when no answer came to hand on.
TEST_F(ProxyOperationsTest, CheckProxyFailures) {
  OpenToken();
  token.Expect({.data = Bytes(16, 0x5C)});
  proxy.Expect(ReplyWith({Element(gbk::kEncryptedRandom, std::string(32, 'A'))}));
  token.Expect({.status = 0x6A82});
  EXPECT_EQ(OX_CheckProxy(1), -1);
  EXPECT_EQ(LastError(), 0x6A82u);

  // Forgets the first call's commands, so the count below covers the second call alone.
  token.sent.clear();
  token.Expect({.data = Bytes(16, 0x5C)});
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_CheckProxy(1), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_EQ(token.sent.size(), 1u) << "no proxy answer, nothing for the token";
}

// The proxy issues a challenge, the token answers it in pieces, and the proxy judges the answer.
// The script follows that order: challenge, token acceptance, two pieces, the status that ends the
// reading, verdict.
TEST_F(ProxyOperationsTest, CheckDiskRunsTheInsideAuthenticationThroughTheToken) {
  OpenApplication(3);
  const std::string challenge = "0123456789abcdef0123456789abcdef01234567";  // 20 bytes; the token takes 16
  proxy.Expect(ReplyWith({Element(gbk::kRandomNumber, challenge)}));
  token.Expect({});
  token.Expect({.data = {0xDE, 0xAD}});
  token.Expect({.data = {0xBE, 0xEF}});
  // Ends the reading without counting as a failure. The pieces before it are joined, DE AD and BE
  // EF becoming "DEADBEEF" in the check request.
  token.Expect({.status = 0xD200});
  proxy.Expect(ReplyWith({Element(gbk::kInsideAuthResult, "Verdict")}));
  ASSERT_EQ(OX_CheckDisk(out), 0);
  EXPECT_STREQ(out, "Verdict");

  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(Root(0), gbk::kRequestInsideAuth);
  EXPECT_EQ(ElementText(Request(0), gbk::kDiskNumber), kTokenWireDisk);
  ASSERT_EQ(token.sent.size(), 4u);
  EXPECT_EQ(token.sent[0].code(), 10);
  EXPECT_EQ(token.sent[0].data, HexToBytes(challenge.substr(0, 32)));
  EXPECT_EQ(token.sent[1].code(), 14);
  EXPECT_EQ(token.sent[1].p2(), 1);
  EXPECT_EQ(token.sent[2].code(), 31);
  EXPECT_EQ(token.sent[3].code(), 31);
  const std::string check = Request(1);
  EXPECT_EQ(Root(1), gbk::kInsideAuth);
  EXPECT_EQ(ElementText(check, gbk::kDiskNumber), kTokenWireDisk);
  // The whole 20-byte challenge goes back to the proxy, although the token saw only its first 16
  // bytes.
  EXPECT_EQ(ElementText(check, gbk::kRandomNumber), Upper(challenge));
  EXPECT_EQ(ElementText(check, gbk::kEncryptedRandom), "DEADBEEF");
  EXPECT_EQ(ElementText(check, gbk::kAuthType), "3");
}

// Breaks the exchange at one stage after another: no token, null out, challenge request, token
// refusal, final check. The text planted before the first proxy failure must survive all three
// calls after it.
TEST_F(ProxyOperationsTest, CheckDiskFailuresLeaveOutAlone) {
  EXPECT_EQ(OX_CheckDisk(out), -2) << "no open token";
  OpenToken();
  EXPECT_EQ(OX_CheckDisk(nullptr), -3);
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_TRUE(token.sent.empty());

  std::strcpy(out, "untouched");
  proxy.Expect(ReplyWith({Element(gbk::kError, "1f")}));
  EXPECT_EQ(OX_CheckDisk(out), -4);
  EXPECT_EQ(LastError(), 0x1Fu);
  EXPECT_TRUE(token.sent.empty());

  proxy.Expect(ReplyWith({Element(gbk::kRandomNumber, std::string(32, '1'))}));
  token.Expect({.status = 0x6A80});
  EXPECT_EQ(OX_CheckDisk(out), -1);
  EXPECT_EQ(LastError(), 0x6A80u);
  EXPECT_EQ(token.sent.size(), 1u) << "a refused challenge reads no answer";
  // One request from the call before and one from this call, so the check request was not sent.
  EXPECT_EQ(proxy.requests().size(), 2u) << "and asks the proxy nothing more";

  token.sent.clear();
  proxy.Expect(ReplyWith({Element(gbk::kRandomNumber, std::string(32, '1'))}));
  token.Expect({});
  token.Expect({.data = {0xDE}});
  token.Expect({.status = 0xD200});
  // The latest possible failure: the token has already answered in full and only the verdict is
  // missing, and out still must not change.
  proxy.Expect(ReplyWith({Element(gbk::kError, "2a")}));
  EXPECT_EQ(OX_CheckDisk(out), -4);
  EXPECT_EQ(LastError(), 0x2Au);
  EXPECT_STREQ(out, "untouched");
}

// Calls the export directly, not through Run, because the test has to see the code buffer
// afterwards: it is rewritten in place. The taxpayer id is given in lower case to show that it is
// sent in upper case.
TEST_F(ProxyOperationsTest, RestoreHymNormalisesTheCodeAndSendsItsTaxControlPart) {
  proxy.Expect(ReplyWith({Element(gbk::kAuthResult, "00")}));
  std::string code = kScannedCode;
  ASSERT_EQ(OX_RestoreHYM(Text(kDisk), Text("20200413"), Text("91110108ma01abcd2x"), Text("11101080000"), code.data(),
                          Text("AABB100800"), Text("01"), out),
            0);
  EXPECT_EQ(code, kNormalisedCode) << "the caller sees the normalised code";
  const std::string request = Request(0);
  EXPECT_EQ(Root(0), gbk::kLongCodeScanAuth);
  using Field = std::pair<std::string_view, std::string>;
  const Field fields[] = {
      {gbk::kUserName, "QUVEX407"},
      {gbk::kSystemId, "00"},
      {gbk::kDiskNumber, kWireDisk},
      {gbk::kInvoiceDate, "20200413"},
      {gbk::kApplicationType, "1"},
      {gbk::kTaxpayerId, "91110108MA01ABCD2X"},
      {gbk::kTaxOffice, "11101080000"},
      {gbk::kVersionFlag, "0"},
      {gbk::kComponentVersion, "1.0.0.1"},
      {gbk::kTaxControlCode, "0123456789AAAA01"},
      {gbk::kDiskState, "01"},
  };
  for (const Field& field : fields) EXPECT_EQ(ElementText(request, field.first), field.second) << field.second;
}

// Of the layout's last three bytes, the first is the code's length and the second that of the tax
// control part, both in bytes of two characters. "0A0300" thus asks for a 20-character code and
// takes 6 characters after the first two: "aaaa0123..." gives "AA0123". Whatever stands before
// those three bytes has no effect.
TEST_F(ProxyOperationsTest, RestoreHymReadsTheLengthsFromTheLayoutsLastBytes) {
  struct Case {
    std::string layout;
    std::string code;
    std::string tax_control_code;
  };
  const Case cases[] = {
      {"100800", kScannedCode, "0123456789AAAA01"},
      {"0102030405100800", kScannedCode, "0123456789AAAA01"},
      {"080400", kScannedCode.substr(0, 16), "01234567"},
      {"0A0300", "JjJj0123456789012345", "AA0123"},
  };
  for (const Case& c : cases) {
    const std::size_t before = proxy.requests().size();
    proxy.Expect(ReplyWith({Element(gbk::kAuthResult, "00")}));
    std::string code = c.code;
    ASSERT_EQ(OX_RestoreHYM(Text(kDisk), Text("20200413"), Text("1"), Text("2"), code.data(), Text(c.layout), Text("0"), out), 0)
        << c.layout;
    EXPECT_EQ(ElementText(Request(before), gbk::kTaxControlCode), c.tax_control_code) << c.layout;
  }
}

// The first 16 bytes of the result pass unchanged, and the bytes after them are XORed with the
// bytes from its start: F0 ^ A1 = 51, F1 ^ B2 = 43, F2 ^ C3 = 31, F3 ^ D4 = 27. Results of 16
// bytes or fewer have nothing to unmask and only change to lower case.
TEST_F(ProxyOperationsTest, RestoreHymUnmasksTheAuthenticationResult) {
  struct Case {
    std::string reply;
    std::string out;
  };
  const Case cases[] = {
      {"A1B2C3D400112233445566778899AABBF0F1F2F3", "a1b2c3d400112233445566778899aabb51433127"},
      {"A1B2C3D400112233445566778899AABB", "a1b2c3d400112233445566778899aabb"},
      {"0A0B0C0D", "0a0b0c0d"},
  };
  for (const Case& c : cases) {
    proxy.Expect(ReplyWith({Element(gbk::kAuthResult, c.reply)}));
    ASSERT_EQ(Run(Find("OX_RestoreHYM")), 0) << c.reply;
    EXPECT_EQ(std::string(out), c.out);
  }
}

// The plain text is sent behind a byte that counts the fill, then filled with 80 bytes up to a
// multiple of 16. Fifteen bytes of text need none: 1 + 15 = 16, count 00. Sixteen bytes need 15: 1
// + 16 + 15 = 32, count 0F. Empty text still gives one whole block.
TEST_F(ProxyOperationsTest, VerifyJymSendsThePlainTextAsWholeBlocks) {
  const std::string fill = Repeat("80", 15);
  struct Case {
    std::string plain;
    std::string block;
  };
  const Case cases[] = {
      {"", "0F" + fill},
      {"0123456789abcdef0123456789abcd", "000123456789ABCDEF0123456789ABCD"},
      {"0123456789abcdef0123456789abcdef", "0F0123456789ABCDEF0123456789ABCDEF" + fill},
  };
  for (const Case& c : cases) {
    const std::size_t before = proxy.requests().size();
    proxy.Expect(ReplyWith({Element(gbk::kAuthResult, "Verdict" + c.plain)}));
    ASSERT_EQ(RunWith(Find("OX_VerifyJYM"), 4, c.plain), 0) << c.plain;
    // The result is handed over as it came, without the unmasking and lower-casing that
    // OX_RestoreHYM applies to the same reply element.
    EXPECT_EQ(std::string(out), "Verdict" + c.plain);
    const std::string request = Request(before);
    EXPECT_EQ(Root(before), gbk::kShortCodeScanAuth);
    EXPECT_EQ(ElementText(request, gbk::kInvoicePlainText), c.block) << c.plain;
    EXPECT_EQ(ElementText(request, gbk::kTaxControlCode), "1234ABCD") << "the check code without its first two characters";
    EXPECT_EQ(ElementText(request, gbk::kDiskNumber), kWireDisk);
    EXPECT_EQ(ElementText(request, gbk::kInvoiceDate), "20200413");
    EXPECT_EQ(ElementText(request, gbk::kApplicationType), "1");
  }
}

}  // namespace
}  // namespace ovix
