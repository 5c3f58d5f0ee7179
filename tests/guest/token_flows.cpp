// A client's flows through the library's exports only, against whichever token the
// library finds: over the simulator socket when OVIX_TOKEN_SIM names one, else through
// the kernel's SCSI generic nodes (tests/guest/run-guest-test runs it both ways on the
// same provisioned token). Each case prints "flows: CASE: FACTS", holding only what must
// not depend on the transport, so that the two runs can be compared line by line; the
// checks within a run are GoogleTest's. Times go on "flows-time:" lines, not compared.
// The cases build on each other and run in the order written.
//
//   token_flows TOKEN_JSON [REPLUG]
//     TOKEN_JSON  what `ovix-sim provision` printed for the token
//     REPLUG      a command that unplugs the token and plugs it in again
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

// Set by main from the command line.
ProvisionedToken token;
std::string replug_command;

// The stored form's make-out record starts at byte 143; the codes follow it.
constexpr std::size_t kStoredRecordAt = 143;
// Over one 64 KiB part, so that the make-out's long write and the query's long read
// each take several exchanges.
constexpr std::size_t kLongRecordBytes = 70000;
constexpr std::size_t kSixteenMiB = 16 << 20;

void Say(const std::string& name, const std::string& facts) {
  std::printf("flows: %s: %s\n", name.c_str(), facts.c_str());
  std::fflush(stdout);
}

std::string Outcome(int result) { return std::to_string(result) + " " + LastError(); }

// A make-out record of `bytes` bytes: the usual 140 and zero bytes after them.
std::string RecordOf(std::size_t bytes, const std::string& buyer) {
  std::string record = MakeoutRecord(buyer, "SELLER OF THE FLOWS");
  record.resize(2 * bytes, '0');
  return record;
}

struct Made {
  int type;
  std::string record;
  IssuedInvoice invoice;
};
std::vector<Made> made;

// Query mode 0 of one invoice: its one stored record, whose codes must be those given at
// issue, after its make-out record.
StoredInvoice QueryBack(const Made& invoice) {
  const ProvisionedType& sizes = token.Type(invoice.type);
  std::vector<StoredInvoice> stored = SplitRecords(sizes, Query(0, RequestKey(sizes, invoice.invoice) + invoice.invoice.IssueDate()));
  if (stored.size() != 1) {
    ADD_FAILURE() << stored.size() << " records for one key";
    return {};
  }
  std::size_t codes_at = 2 * kStoredRecordAt + invoice.record.size();
  EXPECT_EQ(stored[0].text.substr(codes_at, invoice.invoice.numeric_code.size() + invoice.invoice.cipher_text.size()),
            invoice.invoice.numeric_code + invoice.invoice.cipher_text);
  return stored[0];
}

std::string Described(const StoredInvoice& stored) {
  return std::to_string(stored.text.size()) + " characters, flags " + std::to_string(stored.flags) + ", kind " +
         std::to_string(stored.kind);
}

// Selects `type` and makes out one invoice of `bytes`; the facts of its result that do
// not depend on when it was made.
std::string MakeOutOne(int type, std::size_t bytes) {
  Made invoice{type, RecordOf(bytes, "BUYER" + std::to_string(made.size())), {}};
  invoice.invoice = MakeOut(token, type, 0, invoice.record);
  made.push_back(invoice);
  return "type " + std::to_string(type) + ", " + std::to_string(bytes) + " bytes: key " + invoice.invoice.key_part_1 +
         invoice.invoice.key_part_2 + ", codes of " + std::to_string(invoice.invoice.numeric_code.size()) + " and " +
         std::to_string(invoice.invoice.cipher_text.size()) + " characters, issued at 14 digits " +
         (invoice.invoice.issue_time.size() == 14 ? "yes" : "no");
}

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(TokenFlows, OpensTheTokenWithItsIdentity) {
  char identity[513] = {};
  int result = OX_OpenApp(0, identity);
  EXPECT_EQ(result, 0) << LastError();
  EXPECT_EQ(std::string(identity), token.disk + "0001") << "the disk number, the application, the version";
  Say("open", Outcome(result) + " " + identity);
}

TEST(TokenFlows, ChecksThePin) {
  int result = OX_CheckPIN(token.pin.c_str());
  EXPECT_EQ(result, 0) << LastError();
  Say("pin", Outcome(result));
}

TEST(TokenFlows, ReadsTheClock) {
  char clock[15] = {};
  int result = OX_GetClock(clock);
  EXPECT_EQ(result, 0) << LastError();
  std::string text = clock;
  bool digits = text.size() == 14 && text.find_first_not_of("0123456789") == std::string::npos;
  EXPECT_TRUE(digits) << text;
  Say("clock", Outcome(result) + (digits ? " 14 digits" : " not 14 digits"));
}

TEST(TokenFlows, GivesItsStatus) {
  char status[17] = {};
  int result = OX_GetCurStatus(status);
  EXPECT_EQ(result, 0) << LastError();
  EXPECT_EQ(std::string(status).back(), '1') << "PIN checked: " << status;
  Say("status", Outcome(result) + " " + status);
}

TEST(TokenFlows, SelectsAType) {
  std::string record(8193, '\0');
  int result = OX_SelectInvoType(4, record.data());
  EXPECT_EQ(result, 0) << LastError();
  Say("select", Outcome(result) + " " + record.c_str());
}

TEST(TokenFlows, MakesOutInvoicesOneOfThemOverALongWrite) {
  for (std::size_t bytes : {std::size_t{140}, kLongRecordBytes, std::size_t{140}}) {
    Say("make-out", MakeOutOne(4, bytes) + ", last error " + LastError());
  }
}

TEST(TokenFlows, QueriesThemBackWithTheCodesGivenAtIssue) {
  for (const Made& invoice : made) Say("query", Described(QueryBack(invoice)));
}

TEST(TokenFlows, ReadsTheDayInALongRead) {
  const Made& first = made.front();
  std::string day = first.invoice.IssueDate() + made.back().invoice.IssueDate();
  std::vector<StoredInvoice> stored = SplitRecords(token.Type(4), Query(1, day));
  std::size_t characters = 0;
  for (const StoredInvoice& invoice : stored) characters += invoice.text.size();
  EXPECT_EQ(stored.size(), made.size());
  EXPECT_GT(characters, 2 * kLongRecordBytes);
  Say("day", std::to_string(stored.size()) + " records, " + std::to_string(characters) + " characters");
}

TEST(TokenFlows, VoidsAnInvoice) {
  const Made& invoice = made.at(0);
  int result = OX_BlankoutInvo(
      VoidRequest(RequestKey(token.Type(4), invoice.invoice), invoice.invoice.issue_time).c_str());
  EXPECT_EQ(result, 0) << LastError();
  StoredInvoice stored = QueryBack(invoice);
  EXPECT_TRUE(stored.Voided());
  Say("void", Outcome(result) + ", stored " + Described(stored));
}

TEST(TokenFlows, SignsAnInvoice) {
  const Made& invoice = made.at(2);
  std::string text = "SIGNED IN THE FLOWS";
  int result = OX_SignInvo(1, (RequestKey(token.Type(4), invoice.invoice) + invoice.invoice.IssueDate() + text).c_str());
  EXPECT_EQ(result, 0) << LastError();
  StoredInvoice stored = QueryBack(invoice);
  EXPECT_TRUE(stored.Signed());
  EXPECT_TRUE(stored.text.ends_with("MI" + text)) << stored.text;
  Say("sign", Outcome(result) + ", stored " + Described(stored));
}

TEST(TokenFlows, CountsTheTypesInvoices) {
  std::string counts = Query(50, "");
  EXPECT_EQ(counts, CountText(made.size()) + CountText(1) + CountText(made.size()));
  Say("counts", counts);
}

TEST(TokenFlows, RefusesAWrongPinWithItsStatusWord) {
  int wrong = OX_CheckPIN("wrong");
  std::string refused = Outcome(wrong);
  EXPECT_EQ(refused, "-1 0963c2");
  int right = OX_CheckPIN(token.pin.c_str());
  EXPECT_EQ(right, 0) << LastError();
  Say("wrong pin", refused + ", then the right one " + Outcome(right));
}

TEST(TokenFlows, OpensAgainAfterARePlug) {
  if (!replug_command.empty()) {
    ASSERT_EQ(std::system(replug_command.c_str()), 0) << replug_command;
  }
  char identity[513] = {};
  int opened = OX_OpenApp(0, identity);
  EXPECT_EQ(opened, 0) << LastError();
  int checked = OX_CheckPIN(token.pin.c_str());
  EXPECT_EQ(checked, 0) << LastError();
  std::string record(8193, '\0');
  int selected = OX_SelectInvoType(4, record.data());
  EXPECT_EQ(selected, 0) << LastError();
  Say("re-plug", Outcome(opened) + " " + identity + ", PIN " + Outcome(checked) + ", select " + Outcome(selected));
}

TEST(TokenFlows, WritesAndReadsSixteenMebibytes) {
  auto start = std::chrono::steady_clock::now();
  std::string facts = MakeOutOne(7, kSixteenMiB);
  long writing = MillisecondsSince(start);
  start = std::chrono::steady_clock::now();
  StoredInvoice stored = QueryBack(made.back());
  long reading = MillisecondsSince(start);
  Say("16 MiB", facts + ", stored " + Described(stored));
  std::printf("flows-time: 16 MiB make-out %ld ms, its query %ld ms\n", writing, reading);
}

}  // namespace
}  // namespace ovix::integration

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: token_flows TOKEN_JSON [REPLUG]\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ovix::integration::token = ovix::integration::ParseProvisionedToken(json);
  if (argc == 3) ovix::integration::replug_command = argv[2];
  return RUN_ALL_TESTS();
}
