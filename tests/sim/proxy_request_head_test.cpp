// Where the proxy finds the end of a request head, and where it gives up on one.
#include <gtest/gtest.h>

#include <string>

#include "proxy/request_head.h"

namespace ovix::sim::proxy {
namespace {

using State = HeadScanner::State;

constexpr HeadLimits kLimits{.bytes = 64, .lines = 3};

// A head of `lines` lines of which the first is the request line, `bytes` long in all
// with its empty line.
std::string Head(std::size_t lines, std::size_t bytes) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (std::size_t line = 1; line < lines; ++line) head += "A: b\r\n";
  const std::size_t filler = bytes - head.size() - 2;
  head.insert(head.size() - 2, filler, 'x');
  return head + "\r\n";
}

TEST(HeadScannerTest, EndsAtTheFirstEmptyLineAfterTheRequestLineWithinBothLimits) {
  struct Case {
    const char* name;
    std::string received;
    State state;
    std::size_t length;  // when complete
  };
  const std::string at_limits = Head(3, 64);
  const Case cases[] = {
      {"at both limits", at_limits, State::kComplete, 64},
      {"a request behind it stays unread", at_limits + "GET /", State::kComplete, 64},
      {"a line too many", Head(4, 40), State::kTooLarge, 0},
      {"a byte too many", Head(3, 65), State::kTooLarge, 0},
      {"no end within the bytes", std::string(64, 'x'), State::kTooLarge, 0},
      {"bare line feeds count as lines", "GET / HTTP/1.1\nA\nB\nC\n", State::kTooLarge, 0},
      {"an empty request line does not end it", "\r\nGET / HTTP/1.1\r\n\r\n", State::kComplete, 20},
      {"a bare line feed does not end it", "GET / HTTP/1.1\r\n\n", State::kIncomplete, 0},
      {"not yet", "GET / HTTP/1.1\r\nA: b\r\n", State::kIncomplete, 0},
  };
  for (const Case& c : cases) {
    HeadScanner whole(kLimits);
    EXPECT_EQ(whole.Scan(c.received), c.state) << c.name;
    if (c.state == State::kComplete) {
      EXPECT_EQ(whole.length(), c.length) << c.name;
    }

    HeadScanner bytewise(kLimits);
    State state = State::kIncomplete;
    for (std::size_t arrived = 1; arrived <= c.received.size() && state == State::kIncomplete; ++arrived) {
      state = bytewise.Scan(std::string_view(c.received).substr(0, arrived));
    }
    EXPECT_EQ(state, c.state) << c.name << ", byte by byte";
    if (c.state == State::kComplete) {
      EXPECT_EQ(bytewise.length(), c.length) << c.name << ", byte by byte";
    }
  }
}

}  // namespace
}  // namespace ovix::sim::proxy
