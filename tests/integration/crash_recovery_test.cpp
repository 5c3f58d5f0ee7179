// ovix-sim killed in the middle of a run of make-outs: after a restart the state holds
// every invoice the library was told about, at most the one in flight besides, and no
// number used up without its invoice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

struct TypeCounts {
  unsigned long issued = 0;
  unsigned long numbers_left = 0;
};

// From the summary: a count, then per type its number, issued, voided, numbers left, stock.
TypeCounts CountsOf(int type) {
  char summary[513] = {};
  EXPECT_EQ(OX_QuerySummary(summary), 0) << LastError();
  std::string text = summary;
  constexpr std::size_t kEntry = 2 * 17;
  for (std::size_t at = 2; at + kEntry <= text.size(); at += kEntry) {
    if (std::stoi(text.substr(at, 2), nullptr, 16) == type) {
      return {std::stoul(text.substr(at + 2, 8), nullptr, 16), std::stoul(text.substr(at + 18, 8), nullptr, 16)};
    }
  }
  ADD_FAILURE() << "no type " << type << " in " << text;
  return {};
}

TEST_F(SimWorld, AKilledSimulatorKeepsEveryAcknowledgedInvoiceAndNoHalfOne) {
  OpenToken();
  char record[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(4, record), 0);
  TypeCounts before = CountsOf(4);
  const std::string makeout_record = MakeoutRecord("BUYER", "SELLER");

  std::atomic<int> acknowledged_count{0};
  std::thread killer([&] {
    while (acknowledged_count.load() < 8) std::this_thread::yield();
    simulator_->Kill();
  });
  std::vector<std::string> acknowledged;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    std::string out(2056, '\0');
    if (OX_MakeoutInvo(0, makeout_record.c_str(), out.data()) != 0) break;
    acknowledged.push_back(out.substr(0, 20));
    acknowledged_count.store(static_cast<int>(acknowledged.size()));
  }
  killer.join();
  ASSERT_GE(acknowledged.size(), 8u);

  CrashAndRestart();
  // The token's selection, like the library's, outlives the restart.
  OpenToken();
  TypeCounts after = CountsOf(4);
  unsigned long issued = after.issued - before.issued;
  EXPECT_GE(issued, acknowledged.size());
  EXPECT_LE(issued, acknowledged.size() + 1) << "only the make-out in flight may be in doubt";
  EXPECT_EQ(before.numbers_left - after.numbers_left, issued) << "a number used up without its invoice";

  char today[15] = {};
  ASSERT_EQ(OX_GetClock(today), 0);
  std::string day = std::string(today).substr(0, 8);
  std::string decoded = Query(1, day + day);
  for (const std::string& numeric_code : acknowledged) {
    EXPECT_NE(decoded.find(numeric_code), std::string::npos) << numeric_code;
  }
}

}  // namespace
}  // namespace ovix::integration
