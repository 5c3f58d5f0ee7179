/*
 * Tests the HTTP client for the proxy against a scripted server on the loopback address, which
 * answers with queued replies and records the requests and connections it gets. Many tests go
 * through the exports and the process-wide client; those that need a trace or a fresh state for
 * each case build a client of their own. Together they fix how a request is put on the wire, when
 * a reply counts as complete, when a connection may be used again and what the trace shows. A
 * reply must be queued before the message that uses it is sent.
 */
#include "proxy/proxy_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <array>
#include <csignal>
#include <thread>
#include <optional>

#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "support/scripted_proxy.h"
#include "support/signal_storm.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using testing::HttpReply;
using testing::NoAnswer;
using testing::NormalReply;
using testing::Pieces;
using testing::ProxyReply;
using testing::ScriptedProxy;
using testing::SignalStorm;
using Clock = std::chrono::steady_clock;

// Long enough that every piece of a reply arrives in a receive call of its own.
constexpr auto kPiecePause = 50ms;
// A call that ends on its own, without waiting out a time-out.
constexpr auto kPrompt = 1s;
const std::string kMessage = "<MSG>1</MSG><!--OVER-->";

// Takes its strings by value, so that data() gives writable characters even when a test passes
// literals.
void SetAddr(std::string address, int port, std::string path) {
  OX_SetAddr(address.data(), port, path.data());
}

// Returns the text up to and including the count-th CRLF: of AB, CRLF, CD, CRLF one line is the
// first four characters. The request must hold at least that many line ends, as a missing one
// isn't reported.
std::string FirstLines(std::string_view request, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t line = 0; line < count; ++line) end = request.find("\r\n", end) + 2;
  return std::string(request.substr(0, end));
}

class RecordingTrace final : public TraceSink {
 public:
  // Copies both texts, since a view need not outlive the call, and keeps the records in the order
  // they came.
  void TraceText(std::string_view label, std::string_view text) override { records.emplace_back(label, text); }
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}

  std::vector<std::pair<std::string, std::string>> records;
};

// Refuses connections: bound, so no one else takes the port, but never listening.
class ClosedPort {
 public:
  ClosedPort() : descriptor_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
    // tells which it was.
    bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  ~ClosedPort() { ::close(descriptor_); }

  int port() const { return port_; }

 private:
  int descriptor_;
  int port_ = 0;
};

// The default action for SIGPIPE ends the process, so a send that raises the signal can't pass
// unnoticed. The handler found before is put back at the end of the scope.
class ScopedDefaultSigpipe {
 public:
  ScopedDefaultSigpipe() : saved_(std::signal(SIGPIPE, SIG_DFL)) {}
  ScopedDefaultSigpipe(const ScopedDefaultSigpipe&) = delete;
  ScopedDefaultSigpipe& operator=(const ScopedDefaultSigpipe&) = delete;
  ~ScopedDefaultSigpipe() { std::signal(SIGPIPE, saved_); }

 private:
  void (*saved_)(int);
};

// The exchange as the exports drive it: through the process-wide client.
class ProxyExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAddr("127.0.0.1", proxy.port(), "/a"); }
  // The process-wide client outlives the test, so its connection is dropped here and doesn't stay
  // open beyond the proxy it leads to.
  void TearDown() override { OX_DisconnectProxy(); }

  std::uint32_t Send(std::string body = kMessage) { return Proxy().Transact(std::move(body), reply); }

  ScriptedProxy proxy;
  // A value that no reply gives, which shows whether a call has written to it.
  std::string reply = "stale";
};

TEST_F(ProxyExchangeTest, PostsTheUpperCasedBodyBehindTheFixedHead) {
  proxy.Expect(NormalReply("<r/>"));
  const std::string gbk = "\xC5\xCC\xB1\xE0";
  // The neighbours of a to z in ASCII, the backquote and the brace, must stay, and so must the
  // bytes above 0x7F: GBK text would be garbled by any wider upper-casing.
  ASSERT_EQ(Send("<x>ab12" + gbk + "`az{</x><!--OVER-->"), 0u);

  const std::string body = "<X>AB12" + gbk + "`AZ{</X><!--OVER-->";
  EXPECT_THAT(proxy.requests(), ElementsAre("POST /a HTTP/1.1\r\n"
                                            "Host: 127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"
                                            "Content-Type: text/html;charset=GBK\r\n"
                                            "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                            "\r\n" + body));
}

TEST_F(ProxyExchangeTest, ConnectsToThePortsLow16BitsAndNamesTheWholeNumber) {
  // Adding 65536 leaves the low 16 bits alone: with the proxy at 40000 the number set is 105536,
  // the connection goes to 40000 and the Host line says 105536.
  const int port = proxy.port() + 65536;
  SetAddr("127.0.0.1", port, "/a");
  proxy.Expect(NormalReply("<r/>"));
  ASSERT_EQ(Send(), 0u);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(FirstLines(proxy.requests()[0], 2), "POST /a HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
}

TEST_F(ProxyExchangeTest, PassesTheReplyOnFromItsFirstTag) {
  struct Case {
    const char* name;
    ProxyReply answer;
    std::string passed_on;
  };
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  // Status 500 is passed on like 200, and what comes before the first tag is dropped. Four
  // receives are the limit, so a marker in the fourth piece is just in time. In the NUL case the
  // first receive counts only up to the NUL; the marker behind it goes unseen, so a second receive
  // is needed, and the two texts are joined.
  const Case cases[] = {
      {"status 200", NormalReply("<r>1</r>"), "<r>1</r><!--OVER-->"},
      {"status 500 alike", {{HttpReply("<r>1</r>", "500 Internal Server Error")}}, "<r>1</r><!--OVER-->"},
      {"no head at all", {{"<r/><!--OVER-->"}}, "<r/><!--OVER-->"},
      {"bytes after the marker kept", {{HttpReply("<r/>") + "\r\n<z>"}}, "<r/><!--OVER-->\r\n<z>"},
      {"marker in the fourth piece", {Pieces(HttpReply("<r>1</r>"), 4), kPiecePause}, "<r>1</r><!--OVER-->"},
      {"a NUL ends its receive's text, marker included",
       {{head + "<a>" + std::string(1, '\0') + "<!--OVER-->", "<b/><!--OVER-->"}, kPiecePause},
       "<a><b/><!--OVER-->"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    proxy.Expect(test.answer);
    EXPECT_EQ(Send(), 0u);
    EXPECT_EQ(reply, test.passed_on);
  }
}

// Each case ends the connection or leaves it unusable, so each gets a proxy of its own.
TEST(ProxyReplyTest, WithoutTheMarkerInFourReceivesTheReplyIsIncomplete) {
  struct Case {
    const char* name;
    ProxyReply answer;
  };
  // The body alone fills all four receives, so the head in front of it pushes the marker beyond
  // the last one.
  const std::string oversized = HttpReply(std::string(ProxyClient::kReceiveCallLength * 4, 'x'));
  const Case cases[] = {
      {"marker in the fifth piece", {Pieces(HttpReply("<r>1</r>"), 5), kPiecePause}},
      {"longer than four receives", {{oversized}}},
      {"hung up before the marker", {{"HTTP/1.1 200 OK\r\n\r\n<r>"}, {}, ProxyReply::Then::kHangUp}},
      {"hung up without a word", NoAnswer(ProxyReply::Then::kHangUp)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedProxy proxy;
    proxy.Expect(test.answer);
    RecordingTrace trace;
    ProxyClient client(trace);
    client.SetAddress("127.0.0.1", proxy.port(), "/a");
    std::string reply;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Transact(kMessage, reply), kProxyReplyIncomplete);
    EXPECT_LT(Clock::now() - start, kPrompt);
    EXPECT_FALSE(client.IsConnected()) << "what is still to come must not answer the next message";
  }
}

TEST_F(ProxyExchangeTest, ALateReplyNeverAnswersTheNextRequest) {
  // The client gives up after the fourth piece while the fifth, with the marker, is still on its
  // way. That piece must end up on an abandoned connection, hence the second one for the next
  // request.
  proxy.Expect({Pieces(HttpReply("<r>1</r>"), 5), kPiecePause});
  proxy.Expect(NormalReply("<r>2</r>"));

  EXPECT_EQ(Send(), kProxyReplyIncomplete);
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(reply, "<r>2</r><!--OVER-->");
  EXPECT_EQ(proxy.connection_count(), 2);
}

TEST(ProxySilenceTest, ASilentProxyFailsTheReceiveAfterItsTimeOutWhateverSignalsArrive) {
  for (const testing::SignalCase& c : testing::kSignalCases) {
    SCOPED_TRACE(c.what);
    ScriptedProxy proxy;
    proxy.Expect(NoAnswer(ProxyReply::Then::kFallSilent));
    RecordingTrace trace;
    ProxyClient client(trace);
    client.SetAddress("127.0.0.1", proxy.port(), "/a");
    std::optional<SignalStorm> storm;
    if (c.signals) storm.emplace(pthread_self(), c.flags);
    std::string reply;

    Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Transact(kMessage, reply), kProxyReceiveFailed);
    // The lower bound fails if a signal cuts the wait short, the upper one if each signal starts
    // the whole wait anew.
    EXPECT_GT(Clock::now() - start, 4500ms);
    EXPECT_LT(Clock::now() - start, 7s);
    storm.reset();
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(ProxyExchangeTest, KeepsOneConnectionUntilTheAddressIsSetAgain) {
  for (int message = 0; message < 3; ++message) proxy.Expect(NormalReply("<r/>"));
  ASSERT_EQ(Send(), 0u);
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(proxy.connection_count(), 1);

  // Setting an address drops the connection even though host and port are the same as before.
  SetAddr("127.0.0.1", proxy.port(), "/b");
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(proxy.connection_count(), 2);
  EXPECT_THAT(proxy.requests().back(), StartsWith("POST /b HTTP/1.1\r\n"));
}

TEST_F(ProxyExchangeTest, DisconnectProxyClearsTheLastErrorAndTheNextMessageReconnects) {
  // An error is planted first, so that a 0 afterwards proves the call cleared it.
  SetLastError(kProxyReceiveFailed);
  OX_DisconnectProxy();
  EXPECT_EQ(LastError(), 0u) << "without a connection too";

  proxy.Expect(NormalReply("<r/>"));
  proxy.Expect(NormalReply("<r/>"));
  ASSERT_EQ(Send(), 0u);
  SetLastError(kProxyReceiveFailed);
  OX_DisconnectProxy();
  EXPECT_EQ(LastError(), 0u);
  EXPECT_FALSE(Proxy().IsConnected());
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(proxy.connection_count(), 2);
}

TEST_F(ProxyExchangeTest, WhatAConnectionHoldsBeforeARequestNeverAnswersIt) {
  struct Case {
    const char* name;
    ProxyReply first;
  };
  const std::string reply = HttpReply("<r>1</r>");
  const Case cases[] = {
      {"a reply sent twice", {{reply, reply}, kPiecePause}},
      {"a hang-up after the reply", {{reply}, {}, ProxyReply::Then::kHangUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts without a connection, thanks to the disconnect at its end, and uses
    // exactly two: the first is given up because it holds a surplus reply or has been closed by
    // the peer.
    const int connections = proxy.connection_count();
    proxy.Expect(c.first);
    proxy.Expect(NormalReply("<r>2</r>"));
    ASSERT_EQ(Send(), 0u);
    EXPECT_EQ(this->reply, "<r>1</r><!--OVER-->");
    // What comes after the reply has arrived by the next request.
    std::this_thread::sleep_for(4 * kPiecePause);

    ASSERT_EQ(Send(), 0u);
    EXPECT_EQ(this->reply, "<r>2</r><!--OVER-->");
    EXPECT_EQ(proxy.connection_count(), connections + 2);
    OX_DisconnectProxy();
  }
}

TEST(TcpChannelTest, SendingToAPeerThatHasGoneFailsWithoutSigpipe) {
  ScopedDefaultSigpipe fatal_sigpipe;
  ScriptedProxy proxy;
  proxy.Expect(NoAnswer(ProxyReply::Then::kHangUp));
  TcpChannel channel;
  ASSERT_EQ(channel.Connect("127.0.0.1", proxy.port()), 0u);
  ASSERT_TRUE(channel.SendAll(kMessage));
  std::array<char, 64> buffer;
  ASSERT_EQ(channel.ReceiveOnce(buffer), 0) << "the peer hung up";

  // The first send after the hang-up may still leave; the peer's reset answers it.
  bool refused = false;
  // Each pause gives the reset time to come back; once it is in, the next send is refused and the
  // loop ends.
  for (int attempt = 0; attempt < 10 && !refused; ++attempt) {
    refused = !channel.SendAll(kMessage);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refused);
}

TEST_F(ProxyExchangeTest, ConnectingToAClosedPortFailsAtOnce) {
  ClosedPort closed;
  SetAddr("127.0.0.1", closed.port(), "/a");
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Send(), kProxyConnectFailed);
  EXPECT_LT(Clock::now() - start, kPrompt);
  EXPECT_FALSE(Proxy().IsConnected());
  // A connect that fails leaves the caller's text alone.
  EXPECT_EQ(reply, "stale");
}

TEST_F(ProxyExchangeTest, OnlyADottedQuadIsAnAddress) {
  // The proxy listens on this port, so a lenient reading would get through: localhost by a lookup,
  // 127.1 and 0x7f.0.0.1 by the short and hexadecimal forms that inet_aton accepts.
  for (const char* address : {"localhost", "127.1", "0x7f.0.0.1", "127.0.0.1 ", ""}) {
    SCOPED_TRACE(address);
    SetAddr(address, proxy.port(), "/a");
    EXPECT_EQ(Send(), kProxyConnectFailed);
  }
  EXPECT_EQ(proxy.connection_count(), 0) << "no name was looked up";
}

TEST_F(ProxyExchangeTest, ASettingLongerThan255CharactersLeavesNoProxySet) {
  const std::string longest_path = "/" + std::string(ProxyClient::kMaxSettingLength - 1, 'p');
  proxy.Expect(NormalReply("<r/>"));
  SetAddr("127.0.0.1", proxy.port(), longest_path);
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(FirstLines(proxy.requests()[0], 1), "POST " + longest_path + " HTTP/1.1\r\n");

  // The address set before doesn't stay in force when a new one is refused: the proxy would answer
  // there, yet no further connection is made.
  SetAddr("127.0.0.1", proxy.port(), longest_path + "p");
  EXPECT_EQ(Send(), kProxyConnectFailed);
  // Nine characters and 247 spaces make 256, one too many.
  SetAddr("127.0.0.1" + std::string(ProxyClient::kMaxSettingLength - 8, ' '), proxy.port(), "/a");
  EXPECT_EQ(Send(), kProxyConnectFailed);
  EXPECT_EQ(proxy.connection_count(), 1);
}

TEST_F(ProxyExchangeTest, AnAddressOrPathWithAControlCharacterLeavesNoProxySet) {
  // A line end in the path would split the request line and start a head line of its own. Tab and
  // 0x7F are refused as well, and the address is held to the same rule.
  for (const auto& [address, path] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.1", "/a\r\nX-Forged: 1"},
           {"127.0.0.1", "/a\nb"},
           {"127.0.0.1", "/a\tb"},
           {"127.0.0.1", "/a\x7f"},
           {"127.0.0.1\r\n", "/a"}}) {
    SCOPED_TRACE(path);
    SetAddr(address, proxy.port(), path);
    EXPECT_EQ(Send(), kProxyConnectFailed);
  }
  EXPECT_EQ(proxy.connection_count(), 0);

  // Bytes above 0x7F are not control characters, though as signed char they are negative and so
  // less than a space.
  const std::string gbk_path = "/\xC5\xCC";
  proxy.Expect(NormalReply("<r/>"));
  SetAddr("127.0.0.1", proxy.port(), gbk_path);
  ASSERT_EQ(Send(), 0u);
  EXPECT_EQ(FirstLines(proxy.requests()[0], 1), "POST " + gbk_path + " HTTP/1.1\r\n");
}

TEST(ProxyTraceTest, TracesTheWholeRequestAndTheWholeReceivedText) {
  ScriptedProxy proxy;
  // The CRLF behind the marker must show in the trace too.
  const std::string received = HttpReply("<r>1</r>") + "\r\n";
  proxy.Expect({{received}});
  RecordingTrace trace;
  ProxyClient client(trace);
  client.SetAddress("127.0.0.1", proxy.port(), "/a");
  std::string reply;
  ASSERT_EQ(client.Transact(kMessage, reply), 0u);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(trace.records,
              ElementsAre(Pair("proxy http post", proxy.requests()[0]), Pair("proxy http recv", received)));
}

// Notes, when the request's record comes, whether the proxy has the request by then
// (waiting a while for it to be read), or whether it can only have it later.
class ArrivalAtPostRecord final : public TraceSink {
 public:
  explicit ArrivalAtPostRecord(const ScriptedProxy& proxy) : proxy_(proxy) {}

  // Runs inside Transact and so holds the client up. If the record came before the send, no
  // waiting could bring the request to the proxy, and after a second arrived becomes false.
  void TraceText(std::string_view label, std::string_view) override {
    if (label != "proxy http post") return;
    const Clock::time_point give_up = Clock::now() + kPrompt;
    while (proxy_.requests().empty() && Clock::now() < give_up) std::this_thread::yield();
    arrived = !proxy_.requests().empty();
  }
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}

  // Stays empty if no request was recorded at all, which the test's comparison with true also
  // rejects.
  std::optional<bool> arrived;

 private:
  const ScriptedProxy& proxy_;
};

TEST(ProxyTraceTest, TheRequestIsTracedWhileTheProxyWorksOnIt) {
  ScriptedProxy proxy;
  proxy.Expect(NormalReply("<r>1</r>"));
  ArrivalAtPostRecord trace(proxy);
  ProxyClient client(trace);
  client.SetAddress("127.0.0.1", proxy.port(), "/a");
  std::string reply;
  ASSERT_EQ(client.Transact(kMessage, reply), 0u);
  EXPECT_EQ(trace.arrived, true) << "the record was written before the request went out";
}

TEST(ProxyTraceTest, SecretElementsAreTracedAsAsterisksAndSentAsTheyAre) {
  ScriptedProxy proxy;
  proxy.Expect({{HttpReply("<R>PLAIN</R><X>kept</X>")}});
  RecordingTrace trace;
  ProxyClient client(trace);
  client.SetAddress("127.0.0.1", proxy.port(), "/a");
  std::string reply;
  // Names the secret element for each direction. Both D elements in the request are masked, one
  // asterisk per character: SECRET gives six, AGAIN five. X in the reply isn't named and stays
  // readable.
  ASSERT_EQ(client.Transact("<M><D>SECRET</D><D>AGAIN</D></M><!--OVER-->", reply, {.in_request = "D", .in_reply = "R"}),
            0u);

  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0], ::testing::EndsWith("<M><D>SECRET</D><D>AGAIN</D></M><!--OVER-->"));
  ASSERT_EQ(trace.records.size(), 2u);
  EXPECT_THAT(trace.records[0].second, ::testing::EndsWith("<M><D>******</D><D>*****</D></M><!--OVER-->"));
  EXPECT_THAT(trace.records[1].second, ::testing::EndsWith("<R>*****</R><X>kept</X><!--OVER-->"));
  EXPECT_EQ(reply, "<R>PLAIN</R><X>kept</X><!--OVER-->");
}

}  // namespace
}  // namespace ovix
