// Many threads at one open token: every reply reaches the request it answers, and
// opening or selecting a type while others work leaves every result a documented one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "integration/invoicing_support.h"
#include "integration/sim_world.h"
#include "ovixbase.h"

namespace ovix::integration {
namespace {

// Together 1600 calls, numbered 0 to 1599, which makes 320 of each of the five kinds in
// CallAndCheck.
constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 100;
constexpr int kSelectors = 16;
// Places 0 to 15 become selectors 0x10 to 0x1F, so each is written as two hex digits.
constexpr int kFirstSelector = 0x10;

// Each selector's content tells it apart: its own byte, as many times as its place.
std::string ManagementContent(int place) {
  std::string content;
  char byte[3];
  std::snprintf(byte, sizeof byte, "%02X", kFirstSelector + place);
  // The bound is inclusive, so place 0 gives "10" and place 2 gives "121212". Both length and
  // bytes differ between places, so neither a shortened reply nor another selector's can compare
  // equal.
  for (int copy = 0; copy <= place; ++copy) content += byte;
  return content;
}

// The selector, the content's length in bytes as four hex digits, then the content: place 2 gives
// "12", "0003" and "121212". The length must stay equal to the number of copies ManagementContent
// makes.
std::string ManagementRecord(int place) {
  char head[7];
  std::snprintf(head, sizeof head, "%02X%04X", kFirstSelector + place, place + 1);
  return head + ManagementContent(place);
}

// Accepts upper-case digits only, and also the empty text, so callers check the length or the
// first character themselves.
bool IsHex(const std::string& text) { return text.find_first_not_of("0123456789ABCDEF") == std::string::npos; }

// What the token holds while the threads run; none of them changes it.
struct Expected {
  std::string status;
  std::string invoice_types;
  // Compared as a prefix, because minutes and seconds move on while the threads run.
  std::string hour;  // the clock's date and hour
};

// One call of the mix; the empty text when its reply is the one asked for, else what went wrong.
std::string CallAndCheck(int call, const Expected& expected) {
  // The call's number chooses both the kind and its parameters. Each reply goes into a buffer
  // local to the call, so threads share no output memory and a wrong text cannot come from another
  // thread writing over it.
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
      // Random bytes have no expected value, so the length ties the reply to its request: call 202
      // asks for 3 bytes and must get 6 hex digits.
      int count = 1 + call % 200;
      std::string random(2 * count + 1, '\0');
      if (OX_GetRand(count, random.data()) != 0) return "random: " + LastError();
      std::string text = random.c_str();
      return text.size() == 2u * count && IsHex(text) ? "" : std::to_string(count) + " random bytes: " + text;
    }
    case 3: {
      // With 16 selectors and 16 threads this is the thread's own number in every round: thread 5
      // reads only selector 0x15 and expects "15" six times. A reply meant for another thread
      // therefore shows up. Changing either constant alone ends that pairing.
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

// Keeps one sample beside the count, so that a run with many failures still prints one line per
// thread.
struct Mismatches {
  int count = 0;
  std::string first;
};

TEST_F(SimWorld, SixteenThreadsOnOneTokenEachGetTheirOwnReplies) {
  OpenToken();
  // A known time gives a known hour: starting at 03:04:05, the prefix "2030010203" holds for
  // almost 56 minutes.
  ASSERT_EQ(OX_SetClock(3, "20300102030405"), 0) << LastError();
  for (int place = 0; place < kSelectors; ++place) {
    ASSERT_EQ(OX_WriteManageData(3, ManagementRecord(place).c_str()), 0) << place << ": " << LastError();
  }
  char record[8193] = {};
  ASSERT_EQ(OX_SelectInvoType(4, record), 0) << LastError();
  Expected expected{std::string(17, '\0'), std::string(513, '\0'), "2030010203"};
  // Read after the clock, the records and the selected type are set, so that anything they change
  // in the status is already part of the expected text.
  ASSERT_EQ(OX_GetCurStatus(expected.status.data()), 0);
  ASSERT_EQ(OX_QueryInvoType(expected.invoice_types.data()), 0);
  // Cuts the text at its terminator. With the padding left in, the string's size would stay 17 and
  // no shorter reply would compare equal.
  expected.status.resize(expected.status.find('\0'));
  expected.invoice_types.resize(expected.invoice_types.find('\0'));

  // One slot per thread, so counting needs no lock; the slots are read only after every thread is
  // joined.
  std::array<Mismatches, kThreads> mismatches;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([thread, &expected, &found = mismatches[thread]] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        // Since 16 leaves 1 when divided by 5, each thread moves to the next kind every round, and
        // neighbouring threads are at different kinds at the same round.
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

// The empty text when `result` is one of those the export documents, else what it was.
std::string Documented(const char* name, int result, std::initializer_list<int> documented) {
  // An empty list makes every result an undocumented one; the open and select calls use that to
  // report whatever was not 0.
  if (std::find(documented.begin(), documented.end(), result) != documented.end()) return "";
  return std::string(name) + " gave " + std::to_string(result);
}

TEST_F(SimWorld, OpeningAndSelectingWhileOthersAuthenticateIssueAndQueryGiveDocumentedResults) {
  constexpr int kRounds = 20;
  OpenToken();
  const std::string record = MakeoutRecord("BUYER", "SELLER");
  // Issued before the threads start, so the day queried below holds at least one invoice and an
  // empty answer to a successful query is an error.
  const IssuedInvoice first = MakeOut(token_, 4, 0, record);
  const std::string day = first.IssueDate();
  // The make-out call returns these five fields as one text, and its length is all that can be
  // checked while the codes vary.
  const std::size_t result_length = first.numeric_code.size() + first.cipher_text.size() +
                                    first.key_part_1.size() + first.key_part_2.size() + first.issue_time.size();
  // The make-out thread cannot know whether type 4 or 7 is selected at the moment it issues, so a
  // single expected length must fit both.
  ASSERT_EQ(token_.Type(7).issued_length_1 + token_.Type(7).issued_length_2,
            token_.Type(4).issued_length_1 + token_.Type(4).issued_length_2)
      << "the two types selected in turn give issue results of one length";
  std::string disk = token_.disk;

  // Each returns the empty text when the result is documented and what came with it
  // whole. Opening and selecting have nothing here to fail on.
  const std::vector<std::function<std::string(int round)>> mix = {
      [&](int) -> std::string {
        char reply[513] = {};
        if (int result = OX_OpenApp(0, reply); result != 0) return Documented("open", result, {});
        if (!std::string(reply).starts_with(disk)) return std::string("open reply ") + reply;
        // The PIN is checked only after a successful open whose reply names this token, and 0 is
        // its one accepted result.
        return Documented("PIN check", OX_CheckPIN(token_.pin.c_str()), {0});
      },
      [&](int round) -> std::string {
        char type_record[8193] = {};
        // Even rounds select type 7 and odd ones type 4, so the 20 rounds switch the type under
        // the other calls and end on type 4.
        if (int result = OX_SelectInvoType(round % 2 == 0 ? 7 : 4, type_record); result != 0) {
          return Documented("select", result, {});
        }
        // The first character is tested separately because IsHex lets an empty record pass.
        return type_record[0] != '\0' && IsHex(type_record) ? "" : std::string("type record ") + type_record;
      },
      [&](int) { return Documented("proxy check", OX_CheckProxy(0), {0, -1, -4}); },
      [&](int) -> std::string {
        char answer[1024] = {};
        int result = OX_CheckDisk(answer);
        if (result != 0) return Documented("disk check", result, {-1, -4});
        return std::string(answer) == "00" ? "" : std::string("disk check answer ") + answer;
      },
      [&](int) -> std::string {
        char state[1024] = {};
        int result = OX_QueryState(disk.data(), state);
        if (result != 0) return Documented("state query", result, {-4});
        return std::string(state).size() == 1 ? "" : std::string("state ") + state;
      },
      [&](int) -> std::string {
        char* text = nullptr;
        int result = OX_QueryInvo(33, day.c_str(), 0, &text);
        if (result != 0) return Documented("daily query", result, {-1});
        // Copied before the library's buffer is released, as the text is still examined
        // afterwards.
        std::string invoices = text;
        OX_FreeMemory(&text);
        return !invoices.empty() ? "" : "an empty daily query";
      },
      [&](int) -> std::string {
        std::string out(2056, '\0');
        int result = OX_MakeoutInvo(0, record.c_str(), out.data());
        if (result != 0) return Documented("make-out", result, {-1});
        // Without this cut the size would be the buffer's 2056 rather than the result's length.
        out.resize(out.find('\0'));
        return out.size() == result_length ? "" : "make-out result " + out;
      },
  };

  // Sized in full before any thread starts: growing it later would move the elements the threads
  // hold references to.
  std::vector<Mismatches> mismatches(mix.size());
  std::vector<std::thread> threads;
  for (std::size_t thread = 0; thread < mix.size(); ++thread) {
    // One thread per entry of the mix, each repeating its own call, so all seven kinds overlap.
    // Both references stay valid because the threads are joined before the vectors go.
    threads.emplace_back([&call = mix[thread], &found = mismatches[thread]] {
      for (int round = 0; round < kRounds; ++round) {
        std::string mismatch = call(round);
        if (mismatch.empty()) continue;
        if (found.count++ == 0) found.first = std::move(mismatch);
      }
    });
  }
  for (std::thread& each : threads) each.join();
  for (std::size_t thread = 0; thread < mix.size(); ++thread) {
    // The number printed is the entry's place in the mix: 0 is opening with the PIN check, 6 the
    // make-out.
    EXPECT_EQ(mismatches[thread].count, 0) << "call " << thread << ", first: " << mismatches[thread].first;
  }
}

}  // namespace
}  // namespace ovix::integration
