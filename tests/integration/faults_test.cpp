// Faults struck in the middle of long transfers and of proxy requests: the library reports
// the documented code, stays usable for the next call, and nothing the token acknowledged
// is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "integration/fault_switches.h"
#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

const std::string kItemKey = "0102030405060708090A0B0C";
// With its 12-byte key the item is written in four parts (three full); it is read in five
// exchanges: the first read, three continuations with data and one answered D200.
constexpr std::size_t kItemLength = 200 * 1024;

// Contents are runs of one character, so they compare, and fail, in a few words.
std::string Runs(const std::string& content) {
  // For example "aaab" becomes "a x 3, b x 1", and empty content gives an empty text.
  std::string runs;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find_first_not_of(content[start], start);
    if (end == std::string::npos) end = content.size();
    runs += std::string(runs.empty() ? "" : ", ") + content[start] + " x " + std::to_string(end - start);
    start = end;
  }
  return runs;
}

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

struct Outcome {
  int result;
  std::string text;
};

// Opens the token before each test and wraps the library calls that the faults strike. The usual
// order in a test is to set the fault, make the call, check its result and LastError, then clear
// the fault before calling the library again.
class FaultWorld : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    OpenToken();
  }

  // A fault that missed its exchange must not fall on the checks that follow. After a lost
  // connection the library fails until the token is opened again.
  void ClearAndReopenIf(bool connection_lost) {
    // The switch has its own connection to the simulator, so it can be cleared even when the
    // library's connection is gone. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(ClearTokenFaults(token_socket()));
    if (connection_lost) {
      char clock[15] = {};
      // This check must come before OpenToken, which gives the library a working connection again.
      EXPECT_EQ(OX_GetClock(clock), -1) << "the library kept using a closed connection";
      OpenToken();
    }
  }

  static int WriteItem(char fill) { return OX_WriteCommonData((kItemKey + std::string(kItemLength, fill)).c_str()); }

  static Outcome ReadItem() {
    // One character more than the item leaves room for the terminator. The text is cut at the
    // first zero, so its length tells how much was delivered.
    std::string out(kItemLength + 1, '\0');
    int result = OX_ReadCommonData(kItemKey.c_str(), out.data());
    return {result, out.c_str()};
  }

  // How many numbers of the selected type are used: query mode 50's first count.
  static unsigned long IssuedCount() { return std::stoul(Query(50, "").substr(0, 8), nullptr, 16); }

  // The text is taken by value because the library gets a writable pointer to it; the caller's
  // copy stays as it was for the next call.
  Outcome Encrypt(std::string plain) {
    char key_id[] = "3000";
    char factor[] = "";
    std::string disk = token_.disk;
    std::string out(2 * plain.size() + 64, '\0');
    int result = OX_DataEncrypt(key_id, disk.data(), plain.data(), factor, out.data());
    return {result, out.c_str()};
  }
};

struct TokenFaultCase {
  const char* name;
  TokenFaultSetting fault;
  int result;
  const char* last_error;
  bool connection_lost;
};

TEST_F(FaultWorld, ALongWriteStruckInTheMiddleRunsWhollyOrNotAtAll) {
  struct WriteCase {
    TokenFaultCase fault;
    bool ran;
  };
  // The last number of each setting is the skip, so 2 passes two parts and strikes the third;
  // count stays 1. The status 0x6A84 comes back as "096a84". With kDropAfter the fourth and last
  // part has run, so the item is replaced although the caller sees an error.
  const WriteCase cases[] = {
      {{"refused in the third part", {TokenFault::kRefuse, 0x6A84, 0, 2}, -1, "096a84", false}, false},
      {{"dropped in the second part", {TokenFault::kDrop, 0, 0, 1}, -1, "090003", true}, false},
      {{"dropped after the last part ran", {TokenFault::kDropAfter, 0, 0, 3}, -1, "090003", true}, true},
      {{"the second part answered late", {TokenFault::kLate, 0, 300, 1}, 0, "00", false}, true},
  };
  ASSERT_EQ(WriteItem('Z'), 0) << LastError();
  // The model of what the token holds. It changes only in cases marked as run: after the four
  // cases it is Z, Z, c and d. A fresh fill character for each write keeps an old item from
  // passing for a new one.
  std::string held(kItemLength, 'Z');
  char fill = 'a';
  for (const WriteCase& each : cases) {
    SCOPED_TRACE(each.fault.name);
    ASSERT_TRUE(SetTokenFault(token_socket(), each.fault.fault));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteItem(fill), each.fault.result);
    EXPECT_EQ(LastError(), each.fault.last_error);
    if (each.fault.fault.kind == TokenFault::kLate) {
      EXPECT_GE(MillisecondsSince(start), 300);
    }
    // This has to precede the read, or a fault that has not struck yet would fall on it. LastError
    // is checked earlier, before other library calls are made.
    ClearAndReopenIf(each.fault.connection_lost);
    if (each.ran) held.assign(kItemLength, fill);
    Outcome stored = ReadItem();
    EXPECT_EQ(stored.result, 0) << LastError();
    EXPECT_EQ(Runs(stored.text), Runs(held));
    ++fill;
  }
}

TEST_F(FaultWorld, ALongReadStruckInTheMiddleFailsWithTheDocumentedStatusAndCanBeReadAgain) {
  struct ReadCase {
    TokenFaultCase fault;
    std::size_t delivered;  // what a successful read gives
  };
  // The skip counts read exchanges: 0 is the first read, 1 to 3 are the continuations with data
  // and 4 is the one answered D200. A part that comes 100 bytes short still ends in success, with
  // 204700 characters instead of 204800; one byte too many in a full part is an error that leaves
  // the connection open.
  const ReadCase cases[] = {
      {{"refused in the second continuation", {TokenFault::kRefuse, 0x6A86, 0, 2}, -1, "096a86", false}, 0},
      {{"dropped in the first continuation", {TokenFault::kDrop, 0, 0, 1}, -1, "090003", true}, 0},
      {{"the last continuation answered late", {TokenFault::kLate, 0, 300, 4}, 0, "00", false}, kItemLength},
      {{"a full part one byte too long", {TokenFault::kLong, 0, 1, 1}, -1, "090004", false}, 0},
      {{"a part 100 bytes short", {TokenFault::kShort, 0, 100, 2}, 0, "00", false}, kItemLength - 100},
  };
  ASSERT_EQ(WriteItem('R'), 0) << LastError();
  for (const ReadCase& each : cases) {
    SCOPED_TRACE(each.fault.name);
    ASSERT_TRUE(SetTokenFault(token_socket(), each.fault.fault));
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = ReadItem();
    EXPECT_EQ(outcome.result, each.fault.result);
    EXPECT_EQ(LastError(), each.fault.last_error);
    if (each.fault.fault.kind == TokenFault::kLate) {
      EXPECT_GE(MillisecondsSince(start), 300);
    }
    // The text is compared only after a success; the zero lengths in the failing rows are never
    // used.
    if (outcome.result == 0) {
      EXPECT_EQ(Runs(outcome.text), Runs(std::string(each.delivered, 'R')));
    }
    ClearAndReopenIf(each.fault.connection_lost);
    // The second read expects the full length in every case, also after the short one, which shows
    // that the fault touched the delivery and not the stored item.
    Outcome again = ReadItem();
    EXPECT_EQ(again.result, 0) << LastError();
    EXPECT_EQ(Runs(again.text), Runs(std::string(kItemLength, 'R')));
  }
}

TEST_F(FaultWorld, AnInvoiceRecordCutShortIsRefusedAsIncomplete) {
  IssuedInvoice first = MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"));
  IssuedInvoice second = MakeOut(token_, 4, 0, MakeoutRecord("BUYER", "SELLER"));
  // The range is the first date followed by the last, eight digits each.
  std::string range = first.IssueDate() + second.IssueDate();
  // Query mode 1: the request, then the records' first read and its continuation.
  ASSERT_TRUE(SetTokenFault(token_socket(), {TokenFault::kShort, 0, 10, 1}));
  char* records = nullptr;
  // The skip of 1 lets the request through and takes 10 bytes from the first read. Unlike the
  // common data item, a shortened record list is an error, and no partial text is accepted.
  EXPECT_EQ(OX_QueryInvo(1, range.c_str(), 0, &records), -1);
  EXPECT_EQ(LastError(), "09f103");
  ClearAndReopenIf(false);
  std::string decoded = Query(1, range);
  EXPECT_NE(decoded.find(first.numeric_code), std::string::npos) << decoded;
  EXPECT_NE(decoded.find(second.numeric_code), std::string::npos) << decoded;
}

TEST_F(FaultWorld, AMakeOutWhoseResultNeverArrivesIsStillIssued) {
  // A make-out is three exchanges: the record, the result's first read, its continuation.
  const TokenFaultCase cases[] = {
      {"the result fetch dropped", {TokenFault::kDrop, 0, 0, 1}, -1, "090003", true},
      {"the connection dropped after the make-out ran", {TokenFault::kDropAfter, 0, 0, 0}, -1, "090003", true},
  };
  const ProvisionedType& type = token_.Type(4);
  const std::string record = MakeoutRecord("BUYER", "SELLER");
  IssuedInvoice acknowledged = MakeOut(token_, 4, 0, record);
  unsigned long number = std::stoul(type.first_number);
  // Writes the number in decimal with two digits for each key byte: number 7 with a four-byte part
  // gives "00000007" after the section code.
  auto key_numbered = [&](unsigned long invoice_number) {
    char digits[41];
    std::snprintf(digits, sizeof digits, "%0*lu", 2 * type.key_length_2, invoice_number);
    return type.section_code + digits;
  };
  // Fixes the starting point: the first make-out took the section's first number, so each later
  // number can be foretold by counting up.
  ASSERT_EQ(RequestKey(type, acknowledged), key_numbered(number));
  for (const TokenFaultCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Taken before the fault is set, because the query is itself an exchange with the token and
    // would use up the skip.
    unsigned long issued = IssuedCount();
    ASSERT_TRUE(SetTokenFault(token_socket(), each.fault));
    std::string out(2056, '\0');
    EXPECT_EQ(OX_MakeoutInvo(0, record.c_str(), out.data()), each.result);
    EXPECT_EQ(LastError(), each.last_error);
    ClearAndReopenIf(each.connection_lost);
    EXPECT_EQ(IssuedCount(), issued + 1);
    // The caller never learned the lost invoice's number, so it is derived by counting. Its date
    // is unknown as well, and eight zeros stand where the last query of this test passes an issue
    // date.
    ++number;
    EXPECT_FALSE(Query(0, key_numbered(number) + "00000000").empty()) << "the lost invoice is on the token";
  }
  IssuedInvoice next = MakeOut(token_, 4, 0, record);
  // Both lost make-outs used up a number, so this one gets the first number plus 3.
  EXPECT_EQ(RequestKey(type, next), key_numbered(number + 1)) << "no number used twice";
  EXPECT_FALSE(Query(0, RequestKey(type, acknowledged) + acknowledged.IssueDate()).empty());
}

TEST_F(FaultWorld, AFailedProxyRequestIsReportedAndTheNextOneSucceeds) {
  // The settings give kind, value and skip. An error value of 0x10B is reported as "09010b", while
  // a missing marker, an oversized answer and a closed connection share the code 80020009.
  struct ProxyCase {
    ProxyFaultSetting fault;
    int result;
    const char* last_error;
  };
  // 40000 characters go as three requests; each fault strikes the middle one.
  const ProxyCase cases[] = {
      {{"error", 0x10B, 1}, -4, "09010b"},
      {{"no-marker", 0, 1}, -4, "80020009"},
      {{"oversized", 70000, 1}, -4, "80020009"},
      {{"close", 0, 1}, -4, "80020009"},
      {{"slow", 300, 1}, 0, "00"},
      // Past the library's 5 s receive limit; once, as it costs the wait.
      {{"slow", 5500, 1}, -4, "80020000"},
  };
  const std::string plain(40000, 'A');
  // The same plain text must give this ciphertext again after each fault, so state left over from
  // a broken request would show as a difference.
  const Outcome reference = Encrypt(plain);
  ASSERT_EQ(reference.result, 0) << LastError();
  ASSERT_EQ(reference.text.size(), plain.size());
  for (const ProxyCase& each : cases) {
    SCOPED_TRACE(each.fault.kind + " " + std::to_string(each.fault.value));
    ASSERT_TRUE(SetProxyFault(simulator_->port(), each.fault));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Encrypt(plain).result, each.result);
    EXPECT_EQ(LastError(), each.last_error);
    // The lower bound of 300 ms serves both slow cases; the 5500 ms one is told apart by its error
    // code.
    if (each.fault.kind == "slow") {
      EXPECT_GE(MillisecondsSince(start), 300);
    }
    ASSERT_TRUE(ClearProxyFaults(simulator_->port()));
    const Outcome again = Encrypt(plain);
    EXPECT_EQ(again.result, 0) << LastError();
    // EXPECT_TRUE on the comparison keeps a failure from printing two texts of 40000 characters.
    EXPECT_TRUE(again.text == reference.text) << "another ciphertext after the fault";
  }
}

TEST_F(FaultWorld, AProxyFailureOnTheWayToTheTokenLeavesTheTokenAsItWas) {
  ASSERT_EQ(OX_WriteManageData(3, "050003AABBCC"), 0) << LastError();
  // With no skip the fault strikes the first proxy request, and with the default count of 1 it is
  // then spent, so the write repeated below succeeds without clearing it.
  ASSERT_TRUE(SetProxyFault(simulator_->port(), {"error", 0x104}));
  EXPECT_EQ(OX_WriteManageData(3, "050003DDEEFF"), -4);
  EXPECT_EQ(LastError(), "090104");
  std::string content(131073, '\0');
  // The old content must still be there: the proxy failed before anything reached the token.
  ASSERT_EQ(OX_ReadManageData(5, content.data()), 0) << LastError();
  EXPECT_STREQ(content.c_str(), "AABBCC");
  ASSERT_EQ(OX_WriteManageData(3, "050003DDEEFF"), 0) << LastError();
  ASSERT_EQ(OX_ReadManageData(5, content.data()), 0) << LastError();
  EXPECT_STREQ(content.c_str(), "DDEEFF");
}

}  // namespace
}  // namespace ovix::integration
