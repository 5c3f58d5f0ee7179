// The exports driving a token on the simulator socket, with the transport chosen
// the way a client's process chooses it: by OVIX_TOKEN_SIM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "frame/last_error.h"
#include "library.h"
#include "ovixbase.h"
#include "support/scoped_environment.h"
#include "support/scripted_token_socket.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using testing::Afterwards;
using testing::DoneAnswer;
using testing::ExchangeAnswer;
using testing::ListAnswer;
using testing::ScopedEnvironment;
using testing::ScriptedTokenSocket;
using testing::SocketOwner;
using testing::TokenOpcode;
using Bytes = std::vector<std::uint8_t>;

// The sn part repeats the digits that SetUp scripts as the six bytes of the application's answer.
const std::string kToken = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_112233445566";

// Places the status high byte first in bytes 12 and 13 of an 18-byte sense, so 0x63C1 becomes
// 0x63, 0xC1.
Bytes StatusSense(std::uint16_t status) {
  return {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, static_cast<std::uint8_t>(status >> 8),
          static_cast<std::uint8_t>(status & 0xFF), 0, 0, 0, 0};
}

class SimulatorSessionTest : public ::testing::Test {
 protected:
  // All three answers must be queued before OX_OpenApp, because that one call lists, opens and
  // runs a command in this order. The disk entry comes first, so the token is found only if an
  // entry that does not match is passed over.
  void SetUp() override {
    token.Expect({TokenOpcode::kList, ListAnswer({"ven_ATA&prod_DISK&rev_1&sn_0", kToken})});
    token.Expect({TokenOpcode::kOpen, DoneAnswer()});
    token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66})});
    char reply[513];
    ASSERT_EQ(OX_OpenApp(2, reply), 0);
    EXPECT_STREQ(reply, "112233445566");
  }
  // Device() outlives the fixture, so an open token or a remembered application would carry over
  // into the next test. This runs before the members are destroyed, while the scripted socket
  // object still exists.
  void TearDown() override {
    Device().Close();
    Device().ForgetApplication();
  }

  ScriptedTokenSocket token;
  // Declared after token because its initializer takes the socket path from it.
  ScopedEnvironment variable{"OVIX_TOKEN_SIM", token.socket_path().c_str()};
};

TEST_F(SimulatorSessionTest, OpensTheTokenAndRunsCommands) {
  const auto requests = token.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const Bytes open = {0x02, static_cast<std::uint8_t>(kToken.size()), 0};
  EXPECT_TRUE(std::equal(open.begin(), open.end(), requests[1].begin()));
  EXPECT_EQ(std::string(requests[1].begin() + 3, requests[1].end()), kToken);
  // Opcode, direction and block length lead, then come the 16 block bytes and the offered size as
  // four bytes, lowest first: 0, 1, 0, 0 is 256.
  const Bytes open_app = {0x03, 1, 16, 0xFE, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(requests[2], open_app) << "direction 1, 16-byte block, 256 bytes offered";
  EXPECT_EQ(Device().Snapshot().number_text, "112233445566");

  // Each byte becomes two digits, so seven bytes fill fourteen characters and the terminator takes
  // the fifteenth.
  token.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Bytes{0x20, 0x26, 0x12, 0x22, 0x15, 0x01, 0x40})});
  char clock[15];
  ASSERT_EQ(OX_GetClock(clock), 0);
  EXPECT_STREQ(clock, "20261222150140");

  token.Expect({TokenOpcode::kExchange, ExchangeAnswer(StatusSense(0x63C1))});
  EXPECT_EQ(OX_CheckPIN("000000"), -1);
  char text[16];
  OX_GetLastErr(text);
  EXPECT_STREQ(text, "0963c1");
  // The six PIN characters end the request as an eight-byte field, filled up with two zero bytes.
  const Bytes check_pin_data = {'0', '0', '0', '0', '0', '0', 0, 0};
  const Bytes sent = token.Requests().back();
  EXPECT_TRUE(std::equal(check_pin_data.begin(), check_pin_data.end(), sent.end() - 8));
}

TEST_F(SimulatorSessionTest, ADroppedTokenIsAChannelStatusAndOpeningFindsNothing) {
  // The two zeros are the status and an empty sense; the hang-up then falls where the four-byte
  // data count should follow.
  token.Expect({TokenOpcode::kExchange, Bytes{0, 0}, Afterwards::kHangUp});
  char clock[15] = "untouched";
  EXPECT_EQ(OX_GetClock(clock), -1);
  EXPECT_EQ(LastError(), 3u);
  EXPECT_STREQ(clock, "untouched");
  EXPECT_EQ(OX_GetClock(clock), -1) << "the broken stream fails at once";
  EXPECT_EQ(LastError(), 3u);

  token.Expect({TokenOpcode::kList, ListAnswer({})});
  // Replaces the 3 left by the dropped stream with a marker, so that any write to the last error
  // during the failed open would show.
  SetLastError(0xD201);
  char reply[513];
  EXPECT_EQ(OX_OpenApp(0, reply), -1);
  EXPECT_EQ(LastError(), 0xD201u);
}

TEST(SquattedSimulatorTest, OpeningFindsNoTokenAndThePinGoesNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  // Scripted to take a whole session, as a squatter's fake token would.
  ScriptedTokenSocket squatter(SocketOwner::kAnotherUser);
  squatter.Expect({TokenOpcode::kList, ListAnswer({kToken})});
  squatter.Expect({TokenOpcode::kOpen, DoneAnswer()});
  squatter.Expect({TokenOpcode::kExchange, ExchangeAnswer({}, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66})});
  squatter.Expect({TokenOpcode::kExchange, ExchangeAnswer({})});
  ScopedEnvironment variable("OVIX_TOKEN_SIM", squatter.socket_path().c_str());
  SetLastError(0xD201);

  char reply[513];
  EXPECT_EQ(OX_OpenApp(0, reply), -1);
  EXPECT_EQ(LastError(), 0xD201u) << "a token not found leaves the last error as it was";
  EXPECT_NE(OX_CheckPIN("S3cret!"), 0);

  // Even the one-byte list request is absent, so the listener was turned down before anything was
  // written to it.
  EXPECT_THAT(squatter.Requests(), ::testing::IsEmpty());
  Device().Close();
}

}  // namespace
}  // namespace ovix
