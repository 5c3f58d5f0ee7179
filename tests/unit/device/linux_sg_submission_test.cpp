// The SG_IO transport's submit-once rule, shown on a stand-in for an sg node: a datagram
// socket whose far end plays the driver, taking each submitted header and answering it
// after a while, while the calling thread takes a storm of signals.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "device/linux_sg_transport.h"
#include "support/signal_storm.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using testing::SignalStorm;

// Runs LinuxSgTransport::Exchange against one end of a socket pair while a thread on the other end
// receives each command header, fills the caller's data buffer through the pointer inside it and
// sends the header back. Both ends live in one process, which is why those pointers can be
// followed directly. The thread counts the headers it receives, and the tests compare that count
// with the number of exchanges to detect a command sent twice. Three situations are covered:
// signals arriving during exchanges, a reply carrying a foreign pack_id, and no reply at all.
constexpr std::uint8_t kCommandNumberIndex = 2;

// The driver's side of an open node. A reply fills the data phase with the command's
// number (block byte 2), so that every result shows which command it answers.
class FakeSgNode {
 public:
  struct Behaviour {
    std::chrono::milliseconds delay = 2ms;
    bool answers = true;
    bool stale_reply_first = false;
  };

  explicit FakeSgNode(Behaviour behaviour) : behaviour_(behaviour) {
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields exactly one header, as one read
    // of an sg node would.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    caller_ = ends[0];
    node_ = ends[1];
    ::fcntl(caller_, F_SETFL, O_NONBLOCK);
    // Started last, because Serve reads node_ and behaviour_ as soon as it runs.
    driver_ = std::thread([this] { Serve(); });
  }
  FakeSgNode(const FakeSgNode&) = delete;
  FakeSgNode& operator=(const FakeSgNode&) = delete;
  // The shutdown makes the blocked recv in Serve return 0, which ends its loop; without it the
  // join would wait forever. The descriptor is closed only after the join, while no thread can
  // still be using it.
  ~FakeSgNode() {
    ::shutdown(node_, SHUT_RDWR);
    driver_.join();
    ::close(node_);
  }

  // The caller's descriptor; LinuxSgTransport::Close closes it.
  int descriptor() const { return caller_; }
  int submissions() const { return submissions_.load(); }

 private:
  void Serve() {
    sg_io_hdr_t header;
    while (::recv(node_, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
      ++submissions_;
      // The command is counted but its pointers are never followed, so a caller that gave up may
      // let its buffers go out of scope.
      if (!behaviour_.answers) continue;
      std::this_thread::sleep_for(behaviour_.delay);
      // The foreign reply leaves before the data phase is filled, so a transport that accepted it
      // could return with the buffer still unwritten.
      if (behaviour_.stale_reply_first) {
        sg_io_hdr_t stale = header;
        stale.pack_id = header.pack_id + 1000;
        ::send(node_, &stale, sizeof stale, MSG_NOSIGNAL);
      }
      // Read after the delay, so the command block has to stay valid until the reply comes, not
      // just until the submission.
      std::uint8_t number = static_cast<const std::uint8_t*>(header.cmdp)[kCommandNumberIndex];
      if (header.dxfer_direction == SG_DXFER_FROM_DEV) std::memset(header.dxferp, number, header.dxfer_len);
      header.status = 0;
      header.host_status = 0;
      header.driver_status = 0;
      header.sb_len_wr = 0;
      header.resid = 0;
      ::send(node_, &header, sizeof header, MSG_NOSIGNAL);
    }
  }

  Behaviour behaviour_;
  int caller_ = -1;
  int node_ = -1;
  // Atomic because the driver thread increments it while the test thread reads it.
  std::atomic<int> submissions_{0};
  std::thread driver_;
};

std::array<std::uint8_t, 16> NumberedBlock(std::uint8_t number) {
  // Only the first byte becomes 0xFE; the rest start at zero.
  std::array<std::uint8_t, 16> block{0xFE};
  block[kCommandNumberIndex] = number;
  return block;
}

TEST(LinuxSgSubmissionTest, EveryCommandIsSubmittedOnceAndAnsweredRightWhateverSignalsArrive) {
  constexpr int kExchanges = 40;
  for (const testing::SignalCase& c : testing::kSignalCases) {
    SCOPED_TRACE(c.what);
    FakeSgNode node({.delay = 3ms});
    LinuxSgTransport transport;
    std::optional<SignalStorm> storm;
    if (c.signals) storm.emplace(pthread_self(), c.flags);

    int right = 0;
    for (int index = 0; index < kExchanges; ++index) {
      // Numbers run from 1 to 40, so a zeroed buffer that was never filled cannot pass for an
      // answer.
      auto number = static_cast<std::uint8_t>(index + 1);
      std::array<std::uint8_t, 16> block = NumberedBlock(number);
      std::array<std::uint8_t, 512> data{};
      ExchangeReply reply;
      bool done = index % 2 == 0
                      ? transport.Exchange(node.descriptor(),
                                           {.block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = data},
                                           reply)
                      : transport.Exchange(node.descriptor(),
                                           {.block = block, .direction = Direction::kToToken, .outgoing = data, .incoming = {}},
                                           reply);
      // Odd indexes send data to the token and bring none back, so for them only success and the
      // absence of sense data count.
      bool data_right = index % 2 != 0 || (reply.transferred == data.size() &&
                                            std::all_of(data.begin(), data.end(), [&](auto b) { return b == number; }));
      right += done && reply.sense_length == 0 && data_right;
    }
    storm.reset();
    EXPECT_EQ(right, kExchanges);
    // A command submitted again after an interrupted call would push this count above 40.
    EXPECT_EQ(node.submissions(), kExchanges);
    transport.Close(node.descriptor());
  }
}

TEST(LinuxSgSubmissionTest, AReplyForAnotherCommandIsPassedOver) {
  FakeSgNode node({.stale_reply_first = true});
  LinuxSgTransport transport;
  std::array<std::uint8_t, 16> block = NumberedBlock(7);
  std::array<std::uint8_t, 64> data{};
  ExchangeReply reply;

  ASSERT_TRUE(transport.Exchange(node.descriptor(),
                                 {.block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = data},
                                 reply));
  EXPECT_EQ(data.front(), 7);
  // The passed-over reply is not left to answer the next command.
  block = NumberedBlock(8);
  ASSERT_TRUE(transport.Exchange(node.descriptor(),
                                 {.block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = data},
                                 reply));
  // The buffer still held 7 from the first exchange, so 8 can only come from the second command's
  // own reply.
  EXPECT_EQ(data.front(), 8);
  EXPECT_EQ(node.submissions(), 2);
  transport.Close(node.descriptor());
}

TEST(LinuxSgSubmissionTest, ACommandThatNeverAnswersFailsInTimeAndNothingMoreGoesToTheNode) {
  // Each case lets a different limit of 150 ms expire first: the wait given to the constructor, or
  // the deadline carried by the request.
  struct Case {
    const char* name;
    std::chrono::milliseconds reply_wait;
    std::optional<std::chrono::milliseconds> call_left;
  };
  const Case cases[] = {
      {"the transport's own wait", 150ms, std::nullopt},
      {"the end of the call, well before that wait", LinuxSgTransport::kReplyWait, 150ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSgNode node({.answers = false});
    LinuxSgTransport transport("/unused", "/dev", c.reply_wait);
    std::array<std::uint8_t, 16> block = NumberedBlock(1);
    std::array<std::uint8_t, 64> data{};
    ExchangeRequest request{.block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = data};
    if (c.call_left) request.deadline = Deadline(*c.call_left);
    ExchangeReply reply;

    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Exchange(node.descriptor(), request, reply));
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 5s);

    // The driver still holds the first command's buffers: the node is not used again.
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Exchange(node.descriptor(), request, reply));
    // Less than the 150 ms wait, so in the first case a second full wait for a reply would be
    // noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_EQ(node.submissions(), 1);
    transport.Close(node.descriptor());
  }
}

}  // namespace
}  // namespace ovix
