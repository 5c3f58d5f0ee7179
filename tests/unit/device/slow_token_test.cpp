// A token that takes its time, reached through the simulator transport on a scripted
// socket: however the time is spread over the parts of a long read, the call ends at
// its one deadline, not at a fresh wait per part.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/simulator_transport.h"
#include "device/transport_for_testing.h"
#include "frame/call_budget_for_testing.h"
#include "frame/call_deadline.h"
#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "support/scripted_token_socket.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using testing::DoneAnswer;
using testing::ExchangeAnswer;
using testing::ScriptedTokenSocket;
using testing::TokenOpcode;
using Clock = std::chrono::steady_clock;

constexpr auto kBudget = 300ms;
const std::string kIdentification = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_000000000001";
const std::vector<std::uint8_t> kReadComplete = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0xD2, 0x00, 0, 0, 0, 0};

class SlowTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTransportForTesting(&transport);
    UseCallBudgetForTesting(kBudget);
  }
  void TearDown() override {
    Device().Close();
    UseCallBudgetForTesting(kCallBudget);
    UseTransportForTesting(nullptr);
  }

  SimulatorTransport transport;  // a command may take ten minutes
};

TEST_F(SlowTokenTest, ALongReadEndsAtTheCallsDeadline) {
  struct Case {
    const char* name;
    std::size_t parts;
    std::size_t part_length;
    std::chrono::milliseconds byte_interval;
  };
  // Each takes some two seconds in all.
  const Case cases[] = {
      {"one part that trickles past the deadline", 1, 100, 20ms},
      {"parts each well in time, together past it", 20, 1, 15ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTokenSocket token;
    token.Expect({TokenOpcode::kOpen, DoneAnswer()});
    ASSERT_TRUE(Device().OpenPath("sim:" + token.socket_path() + "#" + kIdentification));
    for (std::size_t part = 0; part < c.parts; ++part) {
      token.Expect({.opcode = TokenOpcode::kExchange,
                    .response = ExchangeAnswer({}, std::vector<std::uint8_t>(c.part_length, 0x42)),
                    .byte_interval = c.byte_interval});
    }
    token.Expect({TokenOpcode::kExchange, ExchangeAnswer(kReadComplete)});

    std::vector<char> out(2 * c.parts * c.part_length + 1);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(OX_GetExeResult(out.data()), -1);
    const Clock::duration taken = Clock::now() - start;
    EXPECT_EQ(LastError(), kStatusRequestFailed);
    EXPECT_GE(taken, kBudget);
    EXPECT_LT(taken, kBudget + 1s);
    // The open, then the exchanges begun before the deadline: never the one that would
    // have heard that the read is complete.
    EXPECT_LE(token.Requests().size(), 1 + c.parts) << "nothing is sent once the time is up";
  }
}

}  // namespace
}  // namespace ovix
