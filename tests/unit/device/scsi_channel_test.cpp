/*
 * Checks how ScsiChannel carries a command block and its data to the token, from decoding sense
 * data up to use by several threads. The ScsiChannelTest cases install a scripted transport, open
 * a token path and compare the returned status, what reached the transport and the trace records.
 * The channel reports 1 for an exception, 2 for a refused request, 3 for an exchange that failed
 * or gave no readable status and 4 for a reply over the buffer, while the token's own status word
 * passes through unchanged. The last tests use a "sim:" path to a scripted socket, where the order
 * of sending and tracing can be seen.
 */
#include "device/scsi_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "device/transport_for_testing.h"
#include "frame/call_budget_for_testing.h"
#include "frame/call_deadline.h"
#include "frame/hex_text.h"
#include "log/diagnostic_log.h"
#include "support/scripted_token_socket.h"
#include "support/scripted_transport.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace ovix {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using testing::Answer;
using testing::ScriptedTransport;

// The defaulted comparison lets a test match whole records, label and text together, with
// ElementsAre.
struct TraceRecord {
  std::string label;
  std::string text;
  bool operator==(const TraceRecord&) const = default;
};

// Keeps records in memory in the order they were made. Bytes are stored in upper-case hex and
// values as eight lower-case digits, so expected texts must follow that case. It takes no lock, so
// it suits tests with a single thread.
class RecordingTrace final : public TraceSink {
 public:
  void TraceText(std::string_view label, std::string_view text) override {
    records.push_back({std::string(label), std::string(text)});
  }
  void TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) override {
    records.push_back({std::string(label), BytesToHex(bytes)});
  }
  void TraceValue(std::string_view label, std::uint32_t value) override {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    records.push_back({std::string(label), text});
  }
  // Finds the first record with the label, not the latest. A test that makes several exchanges
  // must clear records in between, or it reads the text of an earlier one.
  std::string TextOf(std::string_view label) const {
    for (const auto& record : records) {
      if (record.label == label) return record.text;
    }
    return "<none>";
  }
  bool Has(std::string_view label) const { return TextOf(label) != "<none>"; }

  std::vector<TraceRecord> records;
};

// Both lines are labels, not texts: the channel traces them with a single space as the text.
const std::string kStart = "====================<< SCSI PROC START >>====================";
const std::string kEnd = "====================<< SCSI PROC  END  >>====================";

class ScsiChannelTest : public ::testing::Test {
 protected:
  // Each test starts with the token open as descriptor 7.
  void SetUp() override {
    // The transport must be in place before the path is opened. Opening leaves a record of its
    // own, so the trace is cleared to let a test start from an empty list.
    UseTransportForTesting(&token);
    ASSERT_TRUE(channel.OpenPath(testing::kTokenPath));
    trace.records.clear();
  }
  // The scripted transport is a member of this fixture and dies with it, so the global pointer
  // must not outlast the test.
  void TearDown() override { UseTransportForTesting(nullptr); }

  // Takes the channel as a parameter so that a test can also write through one that was never
  // opened. The received length is dropped, as a write has no use for it.
  std::uint32_t Write(const std::vector<std::uint8_t>& command, std::span<const std::uint8_t> data,
                      ScsiChannel& through) {
    std::size_t received = 0;
    return through.Exchange({command, Direction::kToToken, data, {}}, received);
  }
  std::uint32_t Write(const std::vector<std::uint8_t>& command, std::span<const std::uint8_t> data) {
    return Write(command, data, channel);
  }
  std::uint32_t Read(const std::vector<std::uint8_t>& command, std::span<std::uint8_t> buffer,
                     std::size_t& received) {
    return channel.Exchange({command, Direction::kFromToken, {}, buffer}, received);
  }

  ScriptedTransport token;
  RecordingTrace trace;
  ScsiChannel channel{trace};
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(16, 0);
};

// The response code in the low seven bits of byte 0 picks the format. Fixed sense (0x70, 0x71)
// holds the status in bytes 12 and 13, descriptor sense (0x72, 0x73) in bytes 2 and 3, high byte
// first: 0xD2 and 0x01 give 0xD201. Empty sense means success, but sense that is present and has
// no complete status word gives 3, so it can't pass for success. The 13-byte case has byte 12 and
// lacks byte 13.
TEST(StatusFromSenseTest, TakesTheStatusWordFromEitherSenseFormat) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sense;
    std::uint32_t status;
  };
  std::vector<std::uint8_t> fixed(18, 0);
  fixed[0] = 0x70;
  fixed[12] = 0xD2;
  fixed[13] = 0x01;
  std::vector<std::uint8_t> deferred = fixed;
  // 0x80 is the valid bit and 0x71 the code, so the bit has to be masked off before the format is
  // chosen.
  deferred[0] = 0xF1;  // valid bit set, deferred error
  const Case cases[] = {
      {"no sense is success", {}, 0},
      {"fixed", fixed, 0xD201},
      {"fixed with the valid bit, deferred", deferred, 0xD201},
      {"fixed cut before ASC and ASCQ", {0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20}, 3},
      {"descriptor", {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}, 0x2000},
      {"descriptor, deferred", {0x73, 0x05, 0xD2, 0x00}, 0xD200},
      {"descriptor cut", {0x72, 0x05, 0x20}, 3},
      {"unknown response code", std::vector<std::uint8_t>(18, 0), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusFromSense(c.sense), c.status) << c.name;
}

// The name has to stand in the vendor field and be complete: a match after "prod_" doesn't count,
// nor does one that lacks its last letter.
TEST(PathIsTokenTest, AcceptsEitherVendorInAnyCase) {
  EXPECT_TRUE(ScsiChannel::PathIsToken("/dev/sg0#ven_OVIXDV&prod_X&rev_1"));
  EXPECT_TRUE(ScsiChannel::PathIsToken("/dev/sg0#ven_ovixdv&prod_x"));
  EXPECT_TRUE(ScsiChannel::PathIsToken("/dev/sg3#Ven_ZelNorik&prod_x"));
  EXPECT_FALSE(ScsiChannel::PathIsToken("/dev/sg0#ven_ATA&prod_ZELNORIK"));
  EXPECT_FALSE(ScsiChannel::PathIsToken("/dev/sg0#ven_OVIXD&prod_x"));
  EXPECT_FALSE(ScsiChannel::PathIsToken(""));
}

// Of 18 disks, sg0 is skipped for its vendor and sg17 falls past the limit of 16, which leaves sg1
// to sg16. The caller's list is replaced, not extended.
TEST_F(ScsiChannelTest, EnumerationKeepsSixteenTokensAndSkipsOtherDisks) {
  token.disks = {"/dev/sg0#ven_ATA&prod_DISK&rev_1"};
  for (int i = 1; i <= 17; ++i) token.disks.push_back("/dev/sg" + std::to_string(i) + "#ven_OVIXDV&prod_ZELNORIK");
  std::vector<std::string> paths = {"stale"};
  ASSERT_TRUE(channel.EnumerateTokens(paths));
  ASSERT_EQ(paths.size(), 16u);
  EXPECT_EQ(paths.front(), "/dev/sg1#ven_OVIXDV&prod_ZELNORIK");
  EXPECT_EQ(paths.back(), "/dev/sg16#ven_OVIXDV&prod_ZELNORIK");

  token.disks = {"/dev/sg0#ven_ATA&prod_DISK&rev_1"};
  // Finding no token is a success with an empty list; false is kept for a listing that failed.
  EXPECT_TRUE(channel.EnumerateTokens(paths));
  EXPECT_TRUE(paths.empty());

  token.list_fails = true;
  EXPECT_FALSE(channel.EnumerateTokens(paths));
}

// The vendor is checked before the transport is asked to open anything: the two opened paths are
// the one from SetUp and the accepted one, with no trace of the refused path. The build record is
// made for the accepted path alone.
TEST_F(ScsiChannelTest, OpenPathChecksTheVendorAndTracesTheBuild) {
  ScsiChannel fresh{trace};
  EXPECT_FALSE(fresh.OpenPath("/dev/sg0#ven_ATA&prod_DISK"));
  EXPECT_FALSE(fresh.IsOpen());
  EXPECT_FALSE(trace.Has("this dll make datetime is"));

  EXPECT_TRUE(fresh.OpenPath(testing::kTokenPath));
  EXPECT_TRUE(fresh.IsOpen());
  EXPECT_THAT(token.opened, ElementsAre(testing::kTokenPath, testing::kTokenPath));
  // The day may start with a space, because __DATE__ pads days below 10 that way.
  EXPECT_THAT(trace.TextOf("this dll make datetime is"), ::testing::MatchesRegex("[A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}"));

  fresh.Close();
  EXPECT_FALSE(fresh.IsOpen());
  // Descriptor 7 went to the fixture's channel, so this one received 8.
  EXPECT_THAT(token.closed, ElementsAre(8));
}

// The open token is closed even when the new path is the same one, and also when the new open then
// fails. A failed open therefore doesn't fall back to the earlier token, and the next exchange is
// refused with 2.
TEST_F(ScsiChannelTest, OpeningAnotherTokenClosesTheFirstAndAFailedOpenLeavesNoneOpen) {
  ASSERT_TRUE(channel.OpenPath(testing::kTokenPath));
  EXPECT_THAT(token.closed, ElementsAre(7));
  EXPECT_EQ(Write(block, {}), 0u);
  EXPECT_EQ(trace.TextOf("hdev"), "00000008");

  token.open_fails = true;
  EXPECT_FALSE(channel.OpenPath(testing::kTokenPath));
  EXPECT_THAT(token.closed, ElementsAre(7, 8));
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(Write(block, {}), 2u);
}

// An exchange leaves six records: start, descriptor, command block, data, status and end. The
// status is traced as returned, so a write answered with 0xD201 shows "0000d201".
TEST_F(ScsiChannelTest, TracesEveryExchangeInOrder) {
  block[1] = 8;
  const std::vector<std::uint8_t> data = {0xAB, 0xCD};
  token.Expect({.status = 0xD201});
  EXPECT_EQ(Write(block, data), 0xD201u);
  EXPECT_THAT(trace.records,
              ElementsAre(TraceRecord{kStart, " "}, TraceRecord{"hdev", "00000007"},
                          TraceRecord{"cmd ", BytesToHex(block)}, TraceRecord{"send", "ABCD"},
                          TraceRecord{"ret ", "0000d201"}, TraceRecord{kEnd, " "}));
}

// The block must hold 1 to 16 bytes and the data at most kMaxDataPhase; a closed channel is
// refused in the same way. The four refusals each leave the full six records, so a log reader sees
// the same shape as for a real exchange.
TEST_F(ScsiChannelTest, RefusesBadRequestsWithoutReachingTheTokenButStillTraces) {
  const std::vector<std::uint8_t> too_much(kMaxDataPhase + 1);
  ScsiChannel never_opened{trace};
  EXPECT_EQ(Write(std::vector<std::uint8_t>(17, 0), {}), 2u);
  EXPECT_EQ(Write({}, {}), 2u);
  EXPECT_EQ(Write(block, too_much), 2u);
  EXPECT_EQ(Write(block, {}, never_opened), 2u);
  EXPECT_TRUE(token.sent.empty());

  EXPECT_EQ(trace.records.size(), 4u * 6u);
  // Counted from the end, the last six records are start, hdev, cmd, send, ret and end. A channel
  // that isn't open traces its descriptor as -1, which prints as ffffffff.
  EXPECT_EQ(trace.records[trace.records.size() - 5], (TraceRecord{"hdev", "ffffffff"}));
  EXPECT_EQ(trace.records[trace.records.size() - 3], (TraceRecord{"send", ""}));
  EXPECT_EQ(trace.records[trace.records.size() - 2], (TraceRecord{"ret ", "00000002"}));
}

// The limit itself is allowed; one byte more is refused in the test above.
TEST_F(ScsiChannelTest, AcceptsAFullDataPhase) {
  const std::vector<std::uint8_t> full(kMaxDataPhase, 0x5A);
  EXPECT_EQ(Write(block, full), 0u);
  ASSERT_EQ(token.sent.size(), 1u);
  EXPECT_EQ(token.sent[0].data, full);
}

// On status 4 the received length is what the token sent, 600, and not what the 512-byte buffer
// holds. Callers must look at the status before they use the length to index the buffer.
TEST_F(ScsiChannelTest, ReadsReportTheirLengthAndRefuseWhatDoesNotFit) {
  std::vector<std::uint8_t> buffer(512, 0xEE);
  std::size_t received = 0;

  token.Expect({.data = {1, 2, 3}});
  EXPECT_EQ(Read(block, buffer, received), 0u);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(trace.TextOf("recv"), "010203");
  EXPECT_FALSE(trace.Has("send"));

  trace.records.clear();
  token.Expect({.data = std::vector<std::uint8_t>(600, 0x11)});
  EXPECT_EQ(Read(block, buffer, received), 4u);
  EXPECT_EQ(received, 600u);
  // Bytes 0 to 2 still hold the first reply, so byte 3 is the first one that can show a copy.
  EXPECT_EQ(buffer[3], 0xEE) << "nothing of an oversized reply is copied";
  EXPECT_FALSE(trace.Has("recv"));

  trace.records.clear();
  token.Expect({.status = 0x6A82, .data = {9}});
  EXPECT_EQ(Read(block, buffer, received), 0x6A82u);
  EXPECT_FALSE(trace.Has("recv")) << "only a successful read traces its data";
}

// The room is a second limit below the buffer's size. The token's status is looked at first, then
// the room, and the data is traced only after both pass. Five bytes fit the 512-byte buffer but
// not a room of 4, so the result is 0xF103 rather than 4.
TEST_F(ScsiChannelTest, AReadPastItsRoomIsRefusedBeforeItIsTracedThoughTheWholeBufferIsOffered) {
  std::vector<std::uint8_t> buffer(512);
  std::size_t received = 0;
  const auto read = [&](std::size_t room) {
    return channel.Exchange({.block = block, .direction = Direction::kFromToken, .outgoing = {}, .incoming = buffer,
                             .room = room},
                            received);
  };
  token.Expect({.data = {1, 2, 3, 4}});
  EXPECT_EQ(read(4), 0u) << "a reply that fills the room exactly";
  EXPECT_EQ(trace.TextOf("recv"), "01020304");

  trace.records.clear();
  token.Expect({.data = {1, 2, 3, 4, 5}});
  EXPECT_EQ(read(4), 0xF103u);
  EXPECT_FALSE(trace.Has("recv"));
  EXPECT_EQ(trace.TextOf("ret "), "0000f103");

  token.Expect({.status = 0xD200, .data = {1, 2, 3, 4, 5}});
  EXPECT_EQ(read(4), 0xD200u) << "the token's own status comes first";
  // The transport is offered all 512 bytes whatever the room, which is how an over-long reply
  // arrives whole and can be noticed.
  for (const testing::SentExchange& sent : token.sent) EXPECT_EQ(sent.offered, buffer.size());
}

// The deadline belongs to the call and not to the exchange: both writes inside one scope carry the
// same one. Once it has passed, an exchange gives 3 without reaching the transport.
TEST_F(ScsiChannelTest, ExchangesCarryTheCallsDeadlineAndNoneStartsAfterIt) {
  EXPECT_EQ(Write(block, {}), 0u);
  EXPECT_EQ(token.sent.back().deadline, Deadline()) << "outside a call, only the transport's bound holds";
  {
    CallDeadlineScope call;
    EXPECT_EQ(Write(block, {}), 0u);
    EXPECT_EQ(Write(block, {}), 0u);
    EXPECT_EQ(token.sent[1].deadline, CurrentCallDeadline());
    EXPECT_EQ(token.sent[2].deadline, CurrentCallDeadline());
  }
  token.sent.clear();
  // The budget has to be set before the scope opens. It is global, so it is put back below for the
  // tests that follow.
  UseCallBudgetForTesting(std::chrono::milliseconds(0));
  {
    CallDeadlineScope call;
    EXPECT_EQ(Write(block, {}), 3u);
  }
  UseCallBudgetForTesting(kCallBudget);
  EXPECT_TRUE(token.sent.empty()) << "nothing is sent once the call's time is up";
}

// Three ways to fail: the transport reports failure, the sense is too short to hold a status word,
// or the transport throws. The exception stops inside the channel and becomes status 1, and the
// end record is still written.
TEST_F(ScsiChannelTest, AFailedOrFaultingTransportIsAChannelStatus) {
  token.Expect({.fails = true});
  EXPECT_EQ(Write(block, {}), 3u);

  token.Expect({.sense = {0x70, 0, 5}});
  EXPECT_EQ(Write(block, {}), 3u) << "sense without a status word must not read as success";

  token.responder = [](const testing::SentExchange&) -> Answer { throw std::runtime_error("fault"); };
  EXPECT_EQ(Write(block, {}), 1u);
  EXPECT_EQ(trace.records.back(), (TraceRecord{kEnd, " "}));
}

// Commands 3 and 4 are masked by their code alone, without the caller asking for it. The check
// byte in position 14 is hidden too, since it is derived from the PIN. The 24 zeros between are
// bytes 2 to 13.
TEST_F(ScsiChannelTest, NeverTracesAPinInTheClear) {
  for (std::uint8_t code : {3, 4}) {
    trace.records.clear();
    block[0] = 0xFE;
    block[1] = code;
    // Not zero, so that an unmasked check byte would show as 3C.
    block[14] = 0x3C;
    const std::vector<std::uint8_t> pin = {'1', '2', '3', '4', 0, 0, 0, 0};
    Write(block, pin);
    EXPECT_EQ(trace.TextOf("cmd "), "FE" + std::string(code == 3 ? "03" : "04") +
                                        std::string(24, '0') + "**00")
        << int(code);
    // Two asterisks for each of the 8 bytes, the zero filler included, so the trace doesn't give
    // away the PIN's length.
    EXPECT_EQ(trace.TextOf("send"), std::string(16, '*'));
  }
}

// Any other command is masked when its request asks for kMasked, and its check byte is hidden
// along with the data. Only the trace changes: the read still reports its three bytes.
TEST_F(ScsiChannelTest, MaskedDataIsTracedAsAsterisksInEitherDirection) {
  block[14] = 0x3C;
  const std::vector<std::uint8_t> plain = {0xAB, 0xCD, 0xEF};
  std::size_t received = 0;
  channel.Exchange({block, Direction::kToToken, plain, {}, DataTrace::kMasked}, received);
  EXPECT_EQ(trace.TextOf("send"), "******");
  EXPECT_EQ(trace.TextOf("cmd "), std::string(28, '0') + "**00");

  trace.records.clear();
  token.Expect({.data = plain});
  std::vector<std::uint8_t> buffer(16);
  EXPECT_EQ(channel.Exchange({block, Direction::kFromToken, {}, buffer, DataTrace::kMasked}, received), 0u);
  EXPECT_EQ(trace.TextOf("recv"), "******");
  EXPECT_EQ(received, 3u);
}

// A transport that notices when two exchanges overlap, or when one runs on a descriptor
// that was closed or is being closed.
class OverlapDetector final : public Transport {
 public:
  bool List(std::vector<std::string>& paths) override {
    paths.push_back(testing::kTokenPath);
    return true;
  }
  // Numbers are never reused, so an exchange on a number found in closed_ is sure to be a late use
  // and not a newly opened token.
  int Open(std::string_view) override { return next_descriptor_++; }
  void Close(int descriptor) override {
    // exchange() returns the previous value, so finding true means that another thread is inside
    // Close or Exchange right now. The flag stays set until the test reads it after the threads
    // have finished.
    if (inside_.exchange(true)) overlapped = true;
    {
      // closed_ needs its own lock because the detector must stay sound even while the overlap it
      // looks for is happening. The number is entered before the yield, so an exchange that starts
      // during the close is caught as well.
      std::lock_guard guard(lock_);
      closed_.push_back(descriptor);
    }
    // Gives other threads a chance to run while inside_ is still set, which makes an overlap more
    // likely to be seen.
    std::this_thread::yield();
    inside_ = false;
  }
  bool Exchange(int descriptor, const ExchangeRequest&, ExchangeReply&) override {
    if (inside_.exchange(true)) overlapped = true;
    {
      std::lock_guard guard(lock_);
      if (std::find(closed_.begin(), closed_.end(), descriptor) != closed_.end()) used_closed = true;
    }
    std::this_thread::yield();
    inside_ = false;
    return true;
  }
  std::atomic<bool> overlapped{false};
  std::atomic<bool> used_closed{false};

 private:
  std::atomic<bool> inside_{false};
  std::atomic<int> next_descriptor_{1};
  std::mutex lock_;
  std::vector<int> closed_;
};

// Four threads make 2000 exchanges each while a fifth opens the token 500 times and closes it
// after every fifth open. Exchanges may find the channel closed, so their statuses are ignored;
// the detector's two flags are the result.
TEST(ScsiChannelLockTest, ExchangesOpeningAndClosingFromSeveralThreadsNeverOverlap) {
  OverlapDetector transport;
  UseTransportForTesting(&transport);
  // Keeps nothing, so calls from several threads have no shared state to disturb.
  struct SilentTrace final : TraceSink {
    void TraceText(std::string_view, std::string_view) override {}
    void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
    void TraceValue(std::string_view, std::uint32_t) override {}
  } trace;
  ScsiChannel channel(trace);
  ASSERT_TRUE(channel.OpenPath(testing::kTokenPath));
  const std::vector<std::uint8_t> block(16, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::size_t received = 0;
        channel.Exchange({block, Direction::kToToken, {}, {}}, received);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i) {
      channel.OpenPath(testing::kTokenPath);
      if (i % 5 == 0) channel.Close();
    }
  });
  // The threads hold references to locals of this test, so they must end before the transport is
  // taken away and the flags are read.
  for (auto& thread : threads) thread.join();
  UseTransportForTesting(nullptr);
  EXPECT_FALSE(transport.overlapped);
  EXPECT_FALSE(transport.used_closed);
}

// A channel on the simulator transport, with the token side scripted, writing its records
// into the day file of a state directory of its own.
class SimulatorChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening a simulator path is itself a request to the token, so its answer has to be queued
    // first.
    token.Expect({testing::TokenOpcode::kOpen, testing::DoneAnswer()});
    ASSERT_TRUE(channel.OpenPath("sim:" + token.socket_path() + "#ven_OVIXDV&prod_ZELNORIK&rev_1.00"));
  }

  // What the records in the day file say, stamp and thread left off, from the first one
  // not yet seen.
  std::vector<std::string> NewRecords() {
    std::vector<std::string> records;
    for (const auto& entry : std::filesystem::directory_iterator(state.path() / "_Ovixlog")) {
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);) records.push_back(line.substr(kStampAndThread));
    }
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(seen_));
    seen_ += records.size();
    return records;
  }

  // The stamp and thread have a fixed width of 34 characters, so they are cut by length. substr
  // throws on a shorter line, which fails the test.
  static constexpr std::size_t kStampAndThread = std::string_view("2026-12-24 22:05:07:0042 0000abcd ").size();
  // The order of these members matters. The directory exists before the variable that points to
  // it, both variables are set before the log is built, and the log exists before the channel that
  // refers to it. Destruction runs the other way round.
  testing::TemporaryDirectory state;
  testing::ScopedEnvironment state_home{"XDG_STATE_HOME", state.path().c_str()};
  testing::ScopedEnvironment user_only{"OVIX_LOG", "user"};
  testing::ScriptedTokenSocket token;
  DiagnosticLog log;
  ScsiChannel channel{log};

 private:
  std::size_t seen_ = 0;
};

// The simulator sends first and traces afterwards, so this checks that the file still reads in the
// usual order for a write, a read, a refusal and a lost connection.
TEST_F(SimulatorChannelTest, AnExchangesRecordsKeepTheirOrderInTheFileHoweverItEnds) {
  NewRecords();  // the opening's
  const std::vector<std::uint8_t> block(16, 0x21);
  const std::vector<std::uint8_t> too_long_block(17, 0x21);
  const std::vector<std::uint8_t> data = {0xAB, 0xCD};
  std::vector<std::uint8_t> buffer(8);
  struct Case {
    const char* what;
    std::optional<testing::TokenStep> step;
    ExchangeRequest request;
    std::string data_record;
    std::string ret;
  };
  // The refused request has no step, as it never reaches the token. The hang-up stands last
  // because it leaves the connection dead.
  const Case cases[] = {
      {"a write", testing::TokenStep{testing::TokenOpcode::kExchange, testing::ExchangeAnswer({})},
       {block, Direction::kToToken, data, {}}, "send : ABCD", "00000000"},
      {"a read", testing::TokenStep{testing::TokenOpcode::kExchange, testing::ExchangeAnswer({}, data)},
       {block, Direction::kFromToken, {}, buffer}, "recv : ABCD", "00000000"},
      {"a request the channel refuses", std::nullopt, {too_long_block, Direction::kToToken, data, {}}, "send : ABCD",
       "00000002"},
      {"a token that hangs up after the request",
       testing::TokenStep{testing::TokenOpcode::kExchange, {}, testing::Afterwards::kHangUp},
       {block, Direction::kToToken, data, {}}, "send : ABCD", "00000003"},
  };
  for (const Case& c : cases) {
    if (c.step) token.Expect(*c.step);
    std::size_t received = 0;
    channel.Exchange(c.request, received);
    const std::vector<std::string> records = NewRecords();
    // Guards the six indexes below.
    ASSERT_EQ(records.size(), 6u) << c.what;
    // A line is label, " : " and text; the text here is one space, hence two spaces after the
    // colon. The four-character label "cmd " gives two before it.
    EXPECT_EQ(records[0], kStart + " :  ") << c.what;
    EXPECT_TRUE(records[1].starts_with("hdev : ")) << c.what;
    EXPECT_EQ(records[2], "cmd  : " + BytesToHex(c.request.block)) << c.what;
    EXPECT_EQ(records[3], c.data_record) << c.what;
    EXPECT_EQ(records[4], "ret  : " + c.ret) << c.what;
    EXPECT_EQ(records[5], kEnd + " :  ") << c.what;
  }
}

// Notes at each exchange's first record whether the token already has the request.
class SendingWitness final : public TraceSink {
 public:
  explicit SendingWitness(const testing::ScriptedTokenSocket& token) : token_(token) {}

  void TraceText(std::string_view label, std::string_view) override {
    // The open was the token's first request.
    if (label == kStart) token_had_request.push_back(token_.AwaitRequests(token_had_request.size() + 2, 2s));
  }
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}

  std::vector<bool> token_had_request;

 private:
  const testing::ScriptedTokenSocket& token_;
};

// Both answers are queued up front, since the witness blocks inside the exchange. The write
// carries a full data phase, the largest the channel accepts.
TEST(SimulatorChannelOverlapTest, TheRequestIsOutBeforeItsRecordsAreWritten) {
  testing::ScriptedTokenSocket token;
  SendingWitness witness(token);
  ScsiChannel channel(witness);
  token.Expect({testing::TokenOpcode::kOpen, testing::DoneAnswer()});
  ASSERT_TRUE(channel.OpenPath("sim:" + token.socket_path() + "#ven_OVIXDV&prod_ZELNORIK&rev_1.00"));
  const std::vector<std::uint8_t> block(16, 0x21);
  const std::vector<std::uint8_t> data(kMaxDataPhase, 0x5A);
  std::vector<std::uint8_t> buffer(kMaxDataPhase);
  token.Expect({testing::TokenOpcode::kExchange, testing::ExchangeAnswer({})});
  token.Expect({testing::TokenOpcode::kExchange, testing::ExchangeAnswer({}, data)});
  std::size_t received = 0;
  EXPECT_EQ(channel.Exchange({block, Direction::kToToken, data, {}}, received), 0u);
  EXPECT_EQ(channel.Exchange({block, Direction::kFromToken, {}, buffer}, received), 0u);
  EXPECT_THAT(witness.token_had_request, ElementsAre(true, true)) << "a write, then a read";
}

// A sink whose records of a request cannot be made, as when memory runs out.
class FailingRequestTrace final : public TraceSink {
 public:
  // Throws at the start record alone, which is made when the request is already out.
  void TraceText(std::string_view label, std::string_view) override {
    if (label == kStart) throw std::bad_alloc();
  }
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}
};

// The trace's exception must not cut the exchange short. If the first read left its reply in the
// socket, the second would pick up 1 instead of 2. Unlike a throwing transport, a throwing trace
// leaves the status at 0.
TEST(SimulatorChannelOverlapTest, ARequestWhoseRecordsFailStillGetsItsOwnReply) {
  testing::ScriptedTokenSocket token;
  FailingRequestTrace trace;
  ScsiChannel channel(trace);
  token.Expect({testing::TokenOpcode::kOpen, testing::DoneAnswer()});
  ASSERT_TRUE(channel.OpenPath("sim:" + token.socket_path() + "#ven_OVIXDV&prod_ZELNORIK&rev_1.00"));
  const std::vector<std::uint8_t> block(16, 0x21);
  token.Expect({testing::TokenOpcode::kExchange, testing::ExchangeAnswer({}, std::vector<std::uint8_t>{1})});
  token.Expect({testing::TokenOpcode::kExchange, testing::ExchangeAnswer({}, std::vector<std::uint8_t>{2})});
  std::vector<std::uint8_t> buffer(4);
  for (std::uint8_t expected : {1, 2}) {
    std::size_t received = 0;
    EXPECT_EQ(channel.Exchange({block, Direction::kFromToken, {}, buffer}, received), 0u);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(buffer[0], expected) << "the stream is still in step";
  }
}

}  // namespace
}  // namespace ovix
