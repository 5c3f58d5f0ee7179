// The proxy's HTTP side: the fault switches as the library sees each fault, the control
// path, the limits on request bodies, kept connections and stopping.
#include <httplib.h>

#include <chrono>
#include <string>

#include "proxy/error_numbers.h"
#include "proxy/proxy_messages.h"
#include "sim/proxy_server_fixture.h"

namespace ovix::sim::proxy {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Adds the control path to ProxyServerTest, whose server_ and client_ the tests share. A fault set
// through it waits in the server until later requests use it up, so the order of calls within a
// test matters.
class ProxyFaultsTest : public ProxyServerTest {
 protected:
  // Uses an HTTP client of its own for each call, apart from client_. Returns -1 when no response
  // arrived at all, which matches no HTTP status, so a dead server fails the caller's comparison
  // instead of an empty result being read.
  int Control(const std::string& path) {
    httplib::Client control("127.0.0.1", server_.port());
    const httplib::Result result = control.Put(path);
    return result ? result->status : -1;
  }
  int SetFault(const std::string& parameters) { return Control("/_ovix-sim/fault?" + parameters); }
};

TEST_F(ProxyFaultsTest, EachFaultAsTheLibrarySeesIt) {
  struct Case {
    const char* parameters;
    std::uint32_t result;
  };
  // Values go out in decimal and come back as the library's result: 271 is 256 + 15, or 0x10F. The
  // other two kinds break the reply itself, so the library reports its own error instead.
  const Case cases[] = {
      {"kind=error&value=271", 0x10F},
      {"kind=no-marker", kProxyReplyIncomplete},
      {"kind=oversized&value=70000", kProxyReplyIncomplete},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetFault(c.parameters), 204) << c.parameters;
    EXPECT_EQ(QueryState(), c.result) << c.parameters;
    // Without a count a fault strikes once. This second query proves it and leaves nothing pending
    // for the next case.
    EXPECT_EQ(QueryState(), 0u) << c.parameters << ": one request only";
  }
}

TEST_F(ProxyFaultsTest, AnErrorFaultLastsItsCountAndDoesNothing) {
  // 2147483648 is 0x80000000, the lowest value with the top bit of 32 set, so a signed conversion
  // on the way would show.
  ASSERT_EQ(SetFault("kind=error&count=2&value=2147483648"), 204);
  std::string result;
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 2, result), 0x80000000u) << "the value is sent in hex";
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 2, result), 0x80000000u);
  // The third request is past the count of 2 and is served, so it can read what the two failed
  // changes left behind.
  ASSERT_EQ(QueryDiskState(client_, kDisk, result), 0u);
  EXPECT_EQ(result, "0") << "neither change was made";
}

TEST_F(ProxyFaultsTest, ASlowReplyComesLate) {
  ASSERT_EQ(SetFault("kind=slow&value=400"), 204);
  // Taken after the fault is set, so the control request's own time is not counted.
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(QueryState(), 0u);
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST_F(ProxyFaultsTest, CloseHangsUpWithoutAByte) {
  // One strike is for the library's query, the other for the raw connection below.
  ASSERT_EQ(SetFault("kind=close&count=2"), 204);
  const std::uint32_t result = QueryState();
  EXPECT_TRUE(result == kProxyReplyIncomplete || result == kProxyReceiveFailed) << std::hex << result;

  RawConnection raw(server_.port());
  raw.Send(HttpRequest("/", "any body"));
  const RawConnection::Received received = raw.Receive();
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(received.bytes, "") << "nothing, not even a status line";
  EXPECT_EQ(QueryState(), 0u) << "the fault is over";
}

TEST_F(ProxyFaultsTest, ClearEndsEveryFault) {
  // With a count of 5 the next query would still fail, so only the clear can explain its success.
  ASSERT_EQ(SetFault("kind=error&count=5&value=1"), 204);
  ASSERT_EQ(Control("/_ovix-sim/clear"), 204);
  EXPECT_EQ(QueryState(), 0u);
}

TEST_F(ProxyFaultsTest, AFaultStrikesAfterTheRequestsToSkip) {
  // Skipped requests are served in full: states 1 and 2 are set, the change to 3 gets 269 (0x10D),
  // and the disk stays at 2.
  ASSERT_EQ(SetFault("kind=error&value=269&skip=2"), 204);
  std::string result;
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 1, result), 0u);
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 2, result), 0u);
  EXPECT_EQ(ChangeDiskState(client_, kDisk, 3, result), 0x10Du) << "the third";
  ASSERT_EQ(QueryDiskState(client_, kDisk, result), 0u);
  EXPECT_EQ(result, "2");
}

TEST_F(ProxyFaultsTest, TheControlPathRefusesWhatItDoesNotKnow) {
  // Covers an unknown kind, a missing one, numbers that do not parse, a negative one, 4294967296
  // (one more than 32 bits hold) and an oversized value of 2000000, though 70000 is accepted
  // above.
  for (const char* parameters : {"kind=bogus", "count=1", "kind=error&count=x", "kind=error&value=-1", "kind=error&skip=y",
                                 "kind=slow&value=4294967296", "kind=oversized&value=2000000"}) {
    EXPECT_EQ(SetFault(parameters), 400) << parameters;
  }
  // A refused request must leave no fault behind, even where its kind was valid.
  EXPECT_EQ(QueryState(), 0u);
}

TEST_F(ProxyFaultsTest, AControlRequestNeedsNoBody) {
  RawConnection raw(server_.port());
  raw.Send("PUT /_ovix-sim/fault?kind=error&value=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(raw.Receive("\r\n\r\n").bytes.starts_with("HTTP/1.1 204"));
  // Sent on the same connection, so its 404 also shows that the first request, without a
  // Content-Length, did not leave the server waiting for a body.
  raw.Send("PUT /_ovix-sim/other HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_TRUE(raw.Receive("\r\n\r\n").bytes.starts_with("HTTP/1.1 404"));
  // The fault from the first request is still pending: the unknown control request did not use it
  // up.
  EXPECT_EQ(QueryState(), 1u);
}

TEST_F(ProxyFaultsTest, APostToTheControlPathIsARequestLikeAnyOther) {
  RawConnection raw(server_.port());
  // The method decides, not the path alone: a POST is answered as a proxy request. Its unreadable
  // body gives 101 inside the reply, while the HTTP status stays 200.
  raw.Send(HttpRequest("/_ovix-sim/fault?kind=error&count=1&value=1", "not a request"));
  const std::string reply = raw.Receive("<!--OVER-->").bytes;
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  EXPECT_NE(reply.find(">101</"), std::string::npos) << reply;
  EXPECT_EQ(QueryState(), 0u) << "no fault was set";
}

TEST_F(ProxyFaultsTest, RequestsShareOneKeptConnection) {
  const std::string body = "<?XML VERSION=\"1.0\"?>\r\n<R>\r\n</R>\r\n<!--OVER-->";
  RawConnection raw(server_.port());
  for (int request = 0; request < 3; ++request) {
    raw.Send(HttpRequest("/", body));
    // Reading up to the end marker takes in one whole reply before the next request is sent. The
    // body has its framing but no content and gets 102, where plain text got 101.
    const RawConnection::Received received = raw.Receive("<!--OVER-->");
    EXPECT_NE(received.bytes.find(">102</"), std::string::npos) << request;
    EXPECT_FALSE(received.closed) << request;
  }
}

TEST_F(ProxyFaultsTest, ABodyOfUnknownLengthOrOverOneMebibyteIsRefusedUnread) {
  // One byte over 1024 * 1024, then 2^31 and 2^64 - 1, where a length held in a narrower or signed
  // type would wrap and could pass as small. Each needs a new connection, since a refusal closes
  // the old one.
  for (const char* length : {"1048577", "2147483648", "18446744073709551615"}) {
    RawConnection raw(server_.port());
    raw.Send("POST / HTTP/1.1\r\nContent-Type: text/html;charset=GBK\r\nContent-Length: " + std::string(length) +
             "\r\n\r\n");
    const RawConnection::Received refused = raw.Receive();
    EXPECT_TRUE(refused.bytes.starts_with("HTTP/1.1 413")) << length << ": answered before the body came";
    EXPECT_TRUE(refused.closed) << length;
  }

  RawConnection unknown_length(server_.port());
  unknown_length.Send("POST / HTTP/1.1\r\nContent-Type: text/html;charset=GBK\r\n\r\n<?XML");
  const RawConnection::Received unlimited = unknown_length.Receive();
  EXPECT_TRUE(unlimited.bytes.starts_with("HTTP/1.1 411")) << unlimited.bytes;
  EXPECT_TRUE(unlimited.closed);

  RawConnection chunked(server_.port());
  // The chunk size is hex, so 16 bytes are announced and none sent. The refusal has to come from
  // the head, as chunks give no total to check against the limit beforehand.
  chunked.Send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n");
  const RawConnection::Received unbounded = chunked.Receive();
  EXPECT_TRUE(unbounded.bytes.starts_with("HTTP/1.1 411")) << unbounded.bytes;
  EXPECT_TRUE(unbounded.closed);
}

TEST_F(ProxyFaultsTest, StoppingEndsKeptConnectionsAtOnce) {
  ASSERT_EQ(QueryState(), 0u);
  // Connected but silent, so Stop() would overrun the two seconds if it waited for this client to
  // send or hang up.
  RawConnection idle(server_.port());
  const Clock::time_point start = Clock::now();
  server_.Stop();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(idle.Receive().closed);
}

}  // namespace
}  // namespace ovix::sim::proxy
