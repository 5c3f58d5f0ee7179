/*
 * Drives SimulatorTransport against a scripted peer on a real Unix socket and checks both the
 * bytes it sends and the way it fails. A test queues the peer's answers with Expect, makes the
 * List, Open or Exchange call that consumes them, and then compares Requests() with the expected
 * wire format. Answers have to be queued first, since the call blocks until it has its reply or
 * runs out of time. The fixtures build on each other: the base one supplies peer and transport,
 * the exchange one adds an open connection, and the broken-reply one runs a single test over many
 * damaged answers.
 */
#include "device/simulator_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>

#include "support/scoped_environment.h"
#include "support/scripted_token_socket.h"
#include "support/signal_storm.h"
#include "support/temporary_directory.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Afterwards;
using testing::DoneAnswer;
using testing::ExchangeAnswer;
using testing::ListAnswer;
using testing::ScopedEnvironment;
using testing::ScriptedTokenSocket;
using testing::SignalStorm;
using testing::SocketOwner;
using testing::TemporaryDirectory;
using testing::TokenOpcode;
using testing::TokenStep;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Short enough that tests which wait for it to run out stay quick, yet twice the 100 ms gap
// between bytes in the trickling reply below.
constexpr auto kReplyTimeout = 200ms;
const std::string kIdentification = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_000000000001";
// Status 0x6A81 as the token sends it.
const Bytes kSense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x6A, 0x81, 0, 0, 0, 0};

// Sixteen different bytes, 0xA0 to 0xAF, so that a lost, repeated or shifted block byte shows in
// the request.
const Bytes kBlock = [] {
  Bytes block(16);
  std::iota(block.begin(), block.end(), std::uint8_t{0xA0});
  return block;
}();

// The parts are only views, often of temporaries in the caller's braces. Those live until the end
// of the full expression, and the bytes are copied out before that.
Bytes Joined(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes joined;
  for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    // The shift binds tighter than the XOR. Mixing in the high byte makes every 256-byte stretch
    // differ up to 65536 bytes: index 255 gives 255, 256 gives 1 and 257 gives 0, so a lost or
    // swapped stretch is noticed.
    bytes[index] = static_cast<std::uint8_t>(index ^ index >> 8);
  }
  return bytes;
}

Bytes TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

class SimulatorTransportTest : public ::testing::Test {
 protected:
  std::string PathOf(std::string_view identification) const {
    return "sim:" + token.socket_path() + "#" + std::string(identification);
  }

  ScriptedTokenSocket token;
  SimulatorTransport transport{kReplyTimeout};
};

TEST_F(SimulatorTransportTest, ListNamesEveryTokenBySocketAndIdentification) {
  ScopedEnvironment variable("OVIX_TOKEN_SIM", token.socket_path().c_str());
  const std::string second = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_000000000002";
  token.Expect({TokenOpcode::kList, ListAnswer({kIdentification, second})});

  // The entry already present must survive, because List appends to what the caller has collected.
  std::vector<std::string> paths = {"/dev/sg0#ven_OTHER"};
  ASSERT_TRUE(transport.List(paths));

  EXPECT_THAT(paths, ElementsAre("/dev/sg0#ven_OTHER", PathOf(kIdentification), PathOf(second)));
  EXPECT_THAT(token.Requests(), ElementsAre(Bytes{0x01}));
}

TEST_F(SimulatorTransportTest, ListFailsWithoutAWholeAnswerAndAddsNothing) {
  Bytes cut_off = ListAnswer({kIdentification, kIdentification});
  // Only the last byte of the second entry is missing. The first entry arrives whole, and still
  // must not be reported.
  cut_off.pop_back();
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<TokenStep> step;
  };
  // The first two cases have no step because no socket is named to connect to. In the refused case
  // the answer is a single nonzero status byte.
  const Case cases[] = {
      {"no simulator named", std::nullopt, std::nullopt},
      {"empty name", "", std::nullopt},
      {"refused", token.socket_path(), TokenStep{TokenOpcode::kList, {0x01}}},
      {"cut off", token.socket_path(), TokenStep{TokenOpcode::kList, cut_off, Afterwards::kHangUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment variable("OVIX_TOKEN_SIM", c.variable ? c.variable->c_str() : nullptr);
    if (c.step) token.Expect(*c.step);
    std::vector<std::string> paths;
    EXPECT_FALSE(transport.List(paths));
    EXPECT_THAT(paths, IsEmpty());
  }
}

TEST_F(SimulatorTransportTest, ListTakesSixteenEntriesOfBoundedLengthFromAHostileToken) {
  // It claims 65535 entries and sends twenty, the first far too long; then it falls silent.
  std::vector<std::string> sent = {std::string(300, 'v')};
  for (int index = 1; index < 20; ++index) sent.push_back(kIdentification + std::to_string(index));
  Bytes answer = ListAnswer(sent);
  // Bytes 1 and 2 hold the entry count; with both at 0xFF the claim is 65535 in either byte order.
  answer[1] = answer[2] = 0xFF;
  // After the twentieth entry nothing more comes, so a List that believed the count would run out
  // of time and fail.
  token.Expect({TokenOpcode::kList, answer, Afterwards::kFallSilent});
  ScopedEnvironment variable("OVIX_TOKEN_SIM", token.socket_path().c_str());
  std::vector<std::string> paths;

  ASSERT_TRUE(transport.List(paths));

  std::vector<std::string> expected;
  // The overlong entry 0 uses up one of the sixteen places although it is left out, so entries 1
  // to 15 remain.
  for (int index = 1; index < 16; ++index) expected.push_back(PathOf(sent[index]));
  EXPECT_EQ(paths, expected);
}

TEST(SimulatorPeerTest, ASocketAnotherUserListensOnIsNeitherListedNorOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  ScriptedTokenSocket squatter(SocketOwner::kAnotherUser);
  squatter.Expect({TokenOpcode::kList, ListAnswer({kIdentification})});
  squatter.Expect({TokenOpcode::kOpen, DoneAnswer()});
  ScopedEnvironment variable("OVIX_TOKEN_SIM", squatter.socket_path().c_str());
  SimulatorTransport transport{kReplyTimeout};
  std::vector<std::string> paths;

  EXPECT_FALSE(transport.List(paths));
  // Open is given the path directly, not one that List returned, so it has to check the listener's
  // owner itself.
  EXPECT_EQ(transport.Open("sim:" + squatter.socket_path() + "#" + kIdentification), -1);

  EXPECT_THAT(paths, IsEmpty());
  EXPECT_THAT(squatter.Requests(), IsEmpty());
}

TEST(SimulatorControlTest, ASilentSimulatorFailsTheOpenLongBeforeACommandTimeOut) {
  ScriptedTokenSocket token;
  token.Expect({TokenOpcode::kOpen, {}, Afterwards::kFallSilent});
  SimulatorTransport transport;  // a command may take ten minutes
  const auto started = Clock::now();
  EXPECT_EQ(transport.Open("sim:" + token.socket_path() + "#" + kIdentification), -1);
  // The bound lies far below the ten minutes a command may take, so the wait for the open answer
  // needs a shorter limit of its own.
  EXPECT_LT(Clock::now() - started, 15s);
}

TEST(SimulatorConnectTest, AListenerWithAFullBacklogFailsTheOpenInTimeDespiteSignals) {
  TemporaryDirectory directory;
  const std::string socket_path = (directory.path() / "full.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy writes no terminator; the zeroed structure and the byte held back supply it.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // Never accepted: clients queue until the backlog holds no more.
  std::vector<int> queued;
  for (;;) {
    // Non-blocking, so that connect fails at once when the backlog is full. A blocking client
    // would hang here and the loop would not end.
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      break;
    }
    queued.push_back(client);
  }
  SimulatorTransport transport{kReplyTimeout};
  // With SA_RESTART an interrupted call may be resumed from the start. A wait that began its full
  // time again after each signal could run past the upper bound below.
  SignalStorm storm(pthread_self(), SA_RESTART);

  const auto started = Clock::now();
  EXPECT_EQ(transport.Open("sim:" + socket_path + "#" + kIdentification), -1);
  const auto waited = Clock::now() - started;

  // The lower bound shows that Open waited for room instead of failing at once, and that
  // connecting is not cut off by the 200 ms reply timeout.
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 4s);
  for (int client : queued) close(client);
  close(listener);
}

TEST_F(SimulatorTransportTest, OpenSendsTheIdentification) {
  token.Expect({TokenOpcode::kOpen, DoneAnswer()});

  int descriptor = transport.Open(PathOf(kIdentification));
  ASSERT_GE(descriptor, 0);
  transport.Close(descriptor);

  // Ties the literal 49 in the expected request to the constant. The length is sent as two bytes,
  // low byte first.
  ASSERT_EQ(kIdentification.size(), 49u);
  EXPECT_THAT(token.Requests(), ElementsAre(Joined({Bytes{0x02, 49, 0}, TextBytes(kIdentification)})));
}

TEST_F(SimulatorTransportTest, OpenFailsOnABadPathOrARefusal) {
  // Cut short to fit sun_path, the long socket path would name a link to the live socket.
  std::string link = (std::filesystem::path(token.socket_path()).parent_path() / "link").string();
  // Pads the link to the longest path that fits: 107 characters where sun_path has 108 bytes. The
  // case below adds four more. The unsigned count would wrap round if the directory's path were
  // already longer than that.
  link.append(sizeof(sockaddr_un::sun_path) - 1 - link.size(), 'k');
  std::filesystem::create_symlink(token.socket_path(), link);
  struct Case {
    const char* name;
    std::string path;
    std::optional<TokenStep> step;
  };
  // The first two cases reach the token and need a scripted answer. The other four have to fail on
  // the path alone or at connecting, so they queue nothing.
  const Case cases[] = {
      {"refused", PathOf(kIdentification), TokenStep{TokenOpcode::kOpen, {0x01}}},
      {"hung up", PathOf(kIdentification), TokenStep{TokenOpcode::kOpen, {}, Afterwards::kHangUp}},
      {"not a simulator path", "/dev/sg1#" + kIdentification, std::nullopt},
      {"no identification", "sim:" + token.socket_path(), std::nullopt},
      {"socket path too long", "sim:" + link + "kkkk#" + kIdentification, std::nullopt},
      {"no socket there", "sim:" + token.socket_path() + ".gone#" + kIdentification, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.step) token.Expect(*c.step);
    EXPECT_EQ(transport.Open(c.path), -1);
  }
}

TEST_F(SimulatorTransportTest, ClosedPeerNeverRaisesSigpipe) {
  token.Expect({TokenOpcode::kOpen, DoneAnswer(), Afterwards::kHangUp});
  int descriptor = transport.Open(PathOf(kIdentification));
  ASSERT_GE(descriptor, 0);
  // Waits until the peer's close is visible on this end. Without it the write below could get in
  // before the hang-up and prove nothing.
  pollfd hang_up{descriptor, POLLIN, 0};
  ASSERT_EQ(poll(&hang_up, 1, 5000), 1) << "the token socket did not hang up";
  // The default action for SIGPIPE ends the process, so a raised signal cannot go unnoticed. An
  // inherited setting to ignore it would hide the failure.
  auto previous = std::signal(SIGPIPE, SIG_DFL);

  const Bytes data = Pattern(kMaxDataPhase);
  ExchangeReply reply;
  EXPECT_FALSE(transport.Exchange(descriptor, {kBlock, Direction::kToToken, data, {}}, reply));

  std::signal(SIGPIPE, previous);
  transport.Close(descriptor);
}

// Each test starts with the token open on its own connection.
class SimulatorExchangeTest : public SimulatorTransportTest {
 protected:
  // The open is the first request on record, so the tests below count it in Requests().
  void SetUp() override {
    token.Expect({TokenOpcode::kOpen, DoneAnswer()});
    descriptor = transport.Open(PathOf(kIdentification));
    ASSERT_GE(descriptor, 0);
  }
  void TearDown() override { transport.Close(descriptor); }

  // Clears the reply first, so that a sense or count from an earlier exchange cannot satisfy a
  // later check.
  bool Write(std::span<const std::uint8_t> data, std::span<const std::uint8_t> block = kBlock) {
    reply = {};
    return transport.Exchange(descriptor, {block, Direction::kToToken, data, {}}, reply);
  }
  bool Read(std::span<std::uint8_t> buffer) {
    reply = {};
    return transport.Exchange(descriptor, {kBlock, Direction::kFromToken, {}, buffer}, reply);
  }
  Bytes LastRequest() const { return token.Requests().back(); }

  int descriptor = -1;
  ExchangeReply reply;
};

TEST_F(SimulatorExchangeTest, WriteSendsBlockAndDataAndDecodesTheSense) {
  // The token may announce the count it took; no data may be read after it.
  token.Expect({TokenOpcode::kExchange, Joined({Bytes{0x00, 18}, kSense, Bytes{3, 0, 0, 0}})});

  ASSERT_TRUE(Write(Bytes{1, 2, 3}));

  // Direction 0 and the block length precede the block; the data follows its own four-byte count,
  // lowest byte first.
  EXPECT_EQ(LastRequest(), Joined({Bytes{0x03, 0x00, 16}, kBlock, Bytes{3, 0, 0, 0, 1, 2, 3}}));
  ASSERT_EQ(reply.sense_length, kSense.size());
  EXPECT_THAT(std::span(reply.sense).first(kSense.size()), ElementsAreArray(kSense));
  // The count of 3 that the token announced is not reported, since transferred stands for bytes
  // delivered by a read.
  EXPECT_EQ(reply.transferred, 0u);
}

TEST_F(SimulatorExchangeTest, ReadOffersTheBufferAndCopiesTheDelivery) {
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Bytes{1, 2, 3, 4, 5})});
  // The filler 0xEE shows which bytes were written: after a delivery of five, the last three must
  // still hold it.
  Bytes buffer(8, 0xEE);

  ASSERT_TRUE(Read(buffer));

  EXPECT_EQ(LastRequest(), Joined({Bytes{0x03, 0x01, 16}, kBlock, Bytes{8, 0, 0, 0}}));
  EXPECT_EQ(reply.sense_length, 0u);
  EXPECT_EQ(reply.transferred, 5u);
  EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE));
}

TEST_F(SimulatorExchangeTest, OversizedDeliveryLeavesTheBufferAndTheStreamInStep) {
  // All 10000 bytes have to be taken off the stream even though none are kept; any left behind
  // would be read as the start of the next reply.
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Pattern(10000))});
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Bytes{7, 8})});
  Bytes buffer(4, 0xEE);

  ASSERT_TRUE(Read(buffer));
  // transferred gives the size of the delivery, not of the copy, so a caller must compare it with
  // its buffer before using the data. Here 10000 against 4 means that nothing was stored, not even
  // the first four bytes.
  EXPECT_EQ(reply.transferred, 10000u);
  EXPECT_THAT(buffer, Each(0xEE));

  ASSERT_TRUE(Read(buffer));
  EXPECT_EQ(reply.transferred, 2u);
  EXPECT_THAT(buffer, ElementsAre(7, 8, 0xEE, 0xEE));
}

TEST_F(SimulatorExchangeTest, LargestDataPhasesArriveIntactBothWays) {
  const Bytes data = Pattern(kMaxDataPhase);
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, {})});
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, data)});

  ASSERT_TRUE(Write(data));
  // The count bytes 0, 0, 1, 0 make 65536, which no longer fits in two bytes.
  EXPECT_EQ(LastRequest(), Joined({Bytes{0x03, 0x00, 16}, kBlock, Bytes{0x00, 0x00, 0x01, 0x00}, data}));

  Bytes buffer(kMaxDataPhase);
  ASSERT_TRUE(Read(buffer));
  EXPECT_EQ(reply.transferred, kMaxDataPhase);
  EXPECT_EQ(buffer, data);
}

TEST_F(SimulatorExchangeTest, FailedRequestKeepsTheConnection) {
  // Seventeen bytes is one more than the blocks used elsewhere here. The request is refused before
  // sending, so the open stays the only one on record.
  EXPECT_FALSE(Write({}, Bytes(17, 0x11)));
  EXPECT_EQ(token.Requests().size(), 1u) << "a block too long for the token went out";

  // A lone nonzero status is a complete answer with nothing after it. The stream is therefore
  // still in step, and the third exchange succeeds on the same descriptor.
  token.Expect({TokenOpcode::kExchange, {0x01}});
  EXPECT_FALSE(Write({}));

  token.Expect({TokenOpcode::kExchange, ExchangeAnswer(kSense)});
  ASSERT_TRUE(Write({}));
  EXPECT_EQ(reply.sense_length, kSense.size());
}

struct BrokenReply {
  const char* name;
  TokenStep step;
  bool late;  // the failure shows only when the reply time is up
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BrokenReply& broken, std::ostream* out) { *out << broken.name; }

class SimulatorBrokenReplyTest : public SimulatorExchangeTest,
                                 public ::testing::WithParamInterface<BrokenReply> {};

// However the reply breaks, the exchange fails within the reply time, and the stream
// is given up: the next exchange fails at once and nothing of it reaches the token.
TEST_P(SimulatorBrokenReplyTest, FailsInTimeAndGivesUpTheStream) {
  token.Expect(GetParam().step);
  Bytes buffer(4);

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(Read(buffer));
  Clock::duration taken = Clock::now() - start;
  // A late failure must take at least the 200 ms and less than 1.2 s; the others must be noticed
  // before the time is up.
  if (GetParam().late) {
    EXPECT_GE(taken, kReplyTimeout);
    EXPECT_LT(taken, kReplyTimeout + 1s);
  } else {
    EXPECT_LT(taken, kReplyTimeout);
  }

  start = Clock::now();
  EXPECT_FALSE(Read(buffer));
  EXPECT_LT(Clock::now() - start, kReplyTimeout);
  // The open and the first read make two; a third request would mean that the given-up stream was
  // written to again.
  EXPECT_EQ(token.Requests().size(), 2u);
}

// Twenty-eight bytes: status, sense length, 18 of sense, a four-byte count and four of data.
// Cut(10) therefore ends eight bytes into the sense, and a cut of one byte less than the whole
// loses the last data byte.
const Bytes kWholeReply = ExchangeAnswer(kSense, Bytes{1, 2, 3, 4});

Bytes Cut(std::size_t length) { return {kWholeReply.begin(), kWholeReply.begin() + length}; }

// In the trickling case each 100 ms gap is within the 200 ms limit, so a timeout started afresh
// for each read would not fire; only a limit on the whole reply does. The overlong sense is not
// late because its length byte alone is enough to reject it.
INSTANTIATE_TEST_SUITE_P(
    Replies, SimulatorBrokenReplyTest,
    ::testing::Values(
        BrokenReply{"HangUpBeforeTheReply", {TokenOpcode::kExchange, {}, Afterwards::kHangUp}, false},
        BrokenReply{"HangUpInsideTheSense", {TokenOpcode::kExchange, Cut(10), Afterwards::kHangUp}, false},
        BrokenReply{"HangUpInsideTheData",
                    {TokenOpcode::kExchange, Cut(kWholeReply.size() - 1), Afterwards::kHangUp}, false},
        BrokenReply{"SenseLongerThanTheTokens",
                    {TokenOpcode::kExchange, ExchangeAnswer(Bytes(kMaxSenseLength + 1, 0x70))}, false},
        BrokenReply{"Silence", {TokenOpcode::kExchange, {}, Afterwards::kFallSilent}, true},
        BrokenReply{"SilenceInsideTheData",
                    {TokenOpcode::kExchange, Cut(kWholeReply.size() - 1), Afterwards::kFallSilent}, true},
        BrokenReply{"BytesTricklingPastTheReplyTime",
                    {TokenOpcode::kExchange, kWholeReply, Afterwards::kListen, 100ms}, true}),
    [](const ::testing::TestParamInfo<BrokenReply>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovix
