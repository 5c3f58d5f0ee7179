// Many threads at one open token: every reply reaches the request it answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 100;
constexpr int kSelectors = 16;
constexpr int kFirstSelector = 0x10;

// Each selector's content tells it apart: its own byte, as many times as its place.
std::string ManagementContent(int place) {
  std::string content;
  char byte[3];
  std::snprintf(byte, sizeof byte, "%02X", kFirstSelector + place);
  for (int copy = 0; copy <= place; ++copy) content += byte;
  return content;
}

std::string ManagementRecord(int place) {
  char head[7];
  std::snprintf(head, sizeof head, "%02X%04X", kFirstSelector + place, place + 1);
  return head + ManagementContent(place);
}

bool IsHex(const std::string& text) { return text.find_first_not_of("0123456789ABCDEF") == std::string::npos; }

// What the token holds while the threads run; none of them changes it.
struct Expected {
  std::string status;
  std::string invoice_types;
  std::string hour;  // the clock's date and hour
};

// One call of the mix; the empty text when its reply is the one asked for, else what went wrong.
std::string CallAndCheck(int call, const Expected& expected) {
  switch (call % 5) {
    case 0: {
      char clock[15] = {};
      if (OX_GetClock(clock) != 0) return "clock: " + LastError();
      return std::string(clock).starts_with(expected.hour) ? "" : std::string("clock ") + clock;
    }
    case 1: {
      char status[17] = {};
      if (OX_GetCurStatus(status) != 0) return "status: " + LastError();
      return status == expected.status ? "" : std::string("status ") + status;
    }
    case 2: {
      int count = 1 + call % 200;
      std::string random(2 * count + 1, '\0');
      if (OX_GetRand(count, random.data()) != 0) return "random: " + LastError();
      std::string text = random.c_str();
      return text.size() == 2u * count && IsHex(text) ? "" : std::to_string(count) + " random bytes: " + text;
    }
    case 3: {
      int place = call % kSelectors;
      std::string content(131073, '\0');
      if (OX_ReadManageData(kFirstSelector + place, content.data()) != 0) return "management: " + LastError();
      return content.c_str() == ManagementContent(place) ? ""
                                                         : "selector " + std::to_string(place) + ": " + content.c_str();
    }
    default: {
      char types[513] = {};
      if (OX_QueryInvoType(types) != 0) return "types: " + LastError();
      return types == expected.invoice_types ? "" : std::string("types ") + types;
    }
  }
}

struct Mismatches {
  int count = 0;
  std::string first;
};

TEST_F(SimWorld, SixteenThreadsOnOneTokenEachGetTheirOwnReplies) {
  OpenToken();
  ASSERT_EQ(OX_SetClock(3, "20300102030405"), 0) << LastError();
  for (int place = 0; place < kSelectors; ++place) {
    ASSERT_EQ(OX_WriteManageData(3, ManagementRecord(place).c_str()), 0) << place << ": " << LastError();
  }
  char record[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(4, record), 0) << LastError();
  Expected expected{std::string(17, '\0'), std::string(513, '\0'), "2030010203"};
  ASSERT_EQ(OX_GetCurStatus(expected.status.data()), 0);
  ASSERT_EQ(OX_QueryInvoType(expected.invoice_types.data()), 0);
  expected.status.resize(expected.status.find('\0'));
  expected.invoice_types.resize(expected.invoice_types.find('\0'));

  std::array<Mismatches, kThreads> mismatches;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([thread, &expected, &found = mismatches[thread]] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        std::string mismatch = CallAndCheck(round * kThreads + thread, expected);
        if (mismatch.empty()) continue;
        if (found.count++ == 0) found.first = std::move(mismatch);
      }
    });
  }
  for (std::thread& each : threads) each.join();
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(mismatches[thread].count, 0) << "thread " << thread << ", first: " << mismatches[thread].first;
  }
}

}  // namespace
}  // namespace ovix::integration
