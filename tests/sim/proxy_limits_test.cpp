// What the proxy's HTTP side keeps to whatever a local client sends: the size and time
// of a request head, the time of a body, and the connections one address may hold,
// with the library still served.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/proxy_server_fixture.h"

namespace ovix::sim::proxy {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kBegunHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";

ProxyServerOptions ShortTimes() {
  ProxyServerOptions options;
  options.request_time_limit = 300ms;
  options.idle_time_limit = 300ms;
  return options;
}

ProxyServerOptions FewConnections() {
  ProxyServerOptions options;
  options.connections = {.connections = 6, .per_address = 4};
  return options;
}

class ProxyLimitsTest : public ProxyServerTest {
 protected:
  explicit ProxyLimitsTest(ProxyServerOptions options = {}) : ProxyServerTest(options) {}

  // The head of HttpRequest(), `lines` lines and `bytes` bytes long with its empty line,
  // padded with header fields no longer than httplib takes one.
  std::string PaddedHead(std::size_t lines, std::size_t bytes, std::string_view body) const {
    std::string head = HttpRequest("/", body);
    head.resize(head.size() - body.size() - 2);
    const std::size_t pads = lines - 4;
    std::size_t left = bytes - head.size() - 2;
    for (std::size_t pad = 0; pad < pads; ++pad) {
      const std::string name = "X-" + std::to_string(pad) + ": ";
      const std::size_t filler = left / (pads - pad) - name.size() - 2;
      head += name + std::string(filler, 'a') + "\r\n";
      left -= name.size() + filler + 2;
    }
    return head + "\r\n";
  }
};

using Connections = std::vector<std::unique_ptr<RawConnection>>;

// How many of `connections` the server has closed.
int ClosedAmong(const Connections& connections) {
  int closed = 0;
  for (const auto& connection : connections) {
    pollfd ready{connection->socket(), POLLIN, 0};
    if (poll(&ready, 1, 200) == 1) ++closed;
  }
  return closed;
}

class ProxyTimeLimitsTest : public ProxyLimitsTest {
 protected:
  ProxyTimeLimitsTest() : ProxyLimitsTest(ShortTimes()) {}
};

class ProxyConnectionLimitsTest : public ProxyLimitsTest {
 protected:
  ProxyConnectionLimitsTest() : ProxyLimitsTest(FewConnections()) {}
};

TEST_F(ProxyLimitsTest, AHeadAtTheLimitsIsServedAndOnePastThemIsRefusedWith431) {
  struct Case {
    std::size_t lines;
    std::size_t bytes;
    bool served;
  };
  const Case cases[] = {{100, 4000, true}, {101, 4000, false}, {20, 65536, true}, {20, 65537, false}};
  for (const Case& c : cases) {
    const std::string body = "x";
    RawConnection raw(server_.port());
    raw.Send(PaddedHead(c.lines, c.bytes, body) + body);
    const RawConnection::Received received = raw.Receive(c.served ? "<!--OVER-->" : "");
    const std::string label = std::to_string(c.lines) + " lines, " + std::to_string(c.bytes) + " bytes";
    if (c.served) {
      EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 200")) << label << ": " << received.bytes;
      EXPECT_FALSE(received.closed) << label;
    } else {
      EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 431")) << label << ": " << received.bytes;
      EXPECT_TRUE(received.closed) << label;
    }
  }
  EXPECT_EQ(QueryState(), 0u);
}

// The server reads no further: a client that goes on sending finds the connection gone
// long before it could have sent the lines that once grew the server without end.
TEST_F(ProxyLimitsTest, HeaderLinesWithoutEndAreCutOffAtTheLimit) {
  RawConnection raw(server_.port());
  raw.Send(kBegunHead);
  const std::string lines = [] {
    std::string many;
    for (int line = 0; line < 1000; ++line) many += "X-Again: and again\r\n";
    return many;
  }();
  std::size_t sent = 0;
  while (sent < 512 * 1024 * 1024 && send(raw.socket(), lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
    sent += lines.size();
  }
  EXPECT_LT(sent, 64u * 1024 * 1024);
  const RawConnection::Received received = raw.Receive();
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(QueryState(), 0u);
}

TEST_F(ProxyTimeLimitsTest, AHeadOrABodyThatComesTooSlowlyIsClosedAtItsDeadline) {
  struct Case {
    const char* name;
    std::string sent_at_once;
    const char* status_line;  // httplib's own for a body it could not read
  };
  const Case cases[] = {
      {"a head", std::string(kBegunHead), "HTTP/1.1 408"},
      {"a body", HttpRequest("/", std::string(100, 'x')).substr(0, 120), "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    RawConnection raw(server_.port());
    const Clock::time_point start = Clock::now();
    raw.Send(c.sent_at_once);
    const RawConnection::Received received = raw.Trickle(std::string(200, 'x'), 20ms);
    const Clock::duration taken = Clock::now() - start;
    EXPECT_TRUE(received.closed) << c.name;
    EXPECT_GE(taken, 300ms) << c.name;
    EXPECT_LT(taken, 2s) << c.name;
    EXPECT_TRUE(received.bytes.starts_with(c.status_line)) << c.name << ": " << received.bytes;
  }
  EXPECT_EQ(QueryState(), 0u);
}

TEST_F(ProxyTimeLimitsTest, AConnectionThatSendsNothingIsClosedUnanswered) {
  RawConnection raw(server_.port());
  const Clock::time_point start = Clock::now();
  const RawConnection::Received received = raw.Receive();
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(received.bytes, "");
  EXPECT_LT(Clock::now() - start, 2s);
}

// More slow clients than there are cores, each with a head begun and never ended.
TEST_F(ProxyLimitsTest, TheLibraryIsServedWhileSlowClientsHoldConnections) {
  Connections slow;
  for (int client = 0; client < 24; ++client) {
    slow.push_back(std::make_unique<RawConnection>(server_.port()));
    slow.back()->Send(kBegunHead);
  }
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(QueryState(), 0u);
  EXPECT_LT(Clock::now() - start, 1s);
}

// Every local client comes from 127.0.0.1: past the limit one that only waits gives way
// to the newcomer, so the library is never shut out.
TEST_F(ProxyConnectionLimitsTest, PastItsAddressLimitAConnectionThatOnlyWaitsGivesWay) {
  Connections slow;
  for (int client = 0; client < 10; ++client) {
    slow.push_back(std::make_unique<RawConnection>(server_.port()));
    slow.back()->Send(kBegunHead);
  }
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(QueryState(), 0u);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(ClosedAmong(slow), 7) << "the library's connection and three others are left";
}

// The newcomer's own address holds nothing: the address holding most gives way, though
// another has waited longer.
TEST_F(ProxyConnectionLimitsTest, PastTheOverallLimitTheAddressHoldingMostGivesWay) {
  Connections busy;
  Connections light;
  // The light ones first: they have waited longest.
  for (int client = 0; client < 2; ++client) {
    light.push_back(std::make_unique<RawConnection>(server_.port(), "127.0.0.3"));
  }
  for (int client = 0; client < 4; ++client) {
    busy.push_back(std::make_unique<RawConnection>(server_.port(), "127.0.0.2"));
  }
  RawConnection newcomer(server_.port(), "127.0.0.4");
  newcomer.Send(HttpRequest("/", "x"));
  EXPECT_TRUE(newcomer.Receive("<!--OVER-->").bytes.starts_with("HTTP/1.1 200"));
  EXPECT_EQ(ClosedAmong(busy), 1);
  EXPECT_EQ(ClosedAmong(light), 0);
}

}  // namespace
}  // namespace ovix::sim::proxy
