// The iSCSI side of a running ovix-sim: an initiator no one here wrote (libiscsi's
// utilities), and raw clients that log in, break the protocol and send the token's own
// commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crc16.h"
#include "common/descriptor.h"
#include "integration/sim_world.h"
#include "iscsi/iscsi_server.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"
#include "token/status_words.h"
#include "world/provisioning.h"

namespace ovix::sim {
namespace {

constexpr int kClientWaitMilliseconds = 5000;
constexpr std::uint8_t kOpenApplication = 0x01;
constexpr std::uint8_t kCheckPin = 0x03;
constexpr std::uint8_t kNoSuchCommand = 0x7F;

void SetField(Bytes& header, std::size_t offset, std::uint32_t value) {
  for (std::size_t index = 0; index < 4; ++index) header[offset + index] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
}

// A PDU with its data segment padded; `data_length` other than the data's size lies.
Bytes Pdu(std::uint8_t opcode, std::uint8_t flags, ByteView data, std::optional<std::uint32_t> data_length = {}) {
  Bytes pdu(48, 0);
  pdu[0] = opcode;
  pdu[1] = flags;
  std::uint32_t length = data_length.value_or(static_cast<std::uint32_t>(data.size()));
  pdu[5] = static_cast<std::uint8_t>(length >> 16);
  pdu[6] = static_cast<std::uint8_t>(length >> 8);
  pdu[7] = static_cast<std::uint8_t>(length);
  Append(pdu, data);
  pdu.resize(48 + ((data.size() + 3) & ~std::size_t{3}), 0);
  return pdu;
}

Bytes Keys(const std::vector<std::string>& pairs) {
  Bytes data;
  for (const std::string& pair : pairs) {
    Append(data, AsBytes(pair));
    data.push_back(0);
  }
  return data;
}

struct Received {
  Bytes header;
  Bytes data;
  std::uint8_t opcode() const { return header[0] & 0x3F; }
  std::uint32_t Field(std::size_t offset) const { return static_cast<std::uint32_t>(ReadBigEndian(header, offset, 4)); }
  std::string text() const { return std::string(AsText(data)); }
};

class Initiator {
 public:
  explicit Initiator(int port) : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  bool connected() const { return connected_; }

  void Send(ByteView bytes) {
    while (!bytes.empty()) {
      ssize_t sent = send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
  }

  std::optional<Received> Receive() {
    Received pdu;
    std::optional<Bytes> header = ReceiveBytes(48);
    if (!header) return std::nullopt;
    pdu.header = *header;
    std::size_t length = ReadBigEndian(pdu.header, 5, 3);
    std::optional<Bytes> data = ReceiveBytes((length + 3) & ~std::size_t{3});
    if (!data) return std::nullopt;
    data->resize(length);
    pdu.data = *data;
    return pdu;
  }

  // Whether the target closed the connection, whatever it sent before.
  bool ClosedByTarget() {
    while (Receive()) {
    }
    std::uint8_t byte = 0;
    return recv(socket_.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }

  // A login straight into full feature phase; the login response.
  std::optional<Received> LogIn(const std::vector<std::string>& keys) {
    Bytes login = Pdu(0x43, 0x80 | 0x03, Keys(keys));
    login[8] = 0x80;  // an ISID of the random kind
    Send(login);
    return Receive();
  }

  bool LogInTo(const std::string& target) {
    std::optional<Received> response = LogIn({"InitiatorName=iqn.2026-01.test:raw", "SessionType=Normal",
                                              "TargetName=" + target, "AuthMethod=None",
                                              "MaxRecvDataSegmentLength=65536"});
    return response && response->opcode() == 0x23 && response->header[36] == 0;
  }

  // A write command of `cdb` with `data`, sent as the target's R2Ts ask; its response.
  std::optional<Received> Write(ByteView cdb, ByteView data) {
    std::uint32_t tag = ++task_;
    Bytes command = Pdu(0x01, 0x80 | 0x20, {});
    SetField(command, 16, tag);
    SetField(command, 20, static_cast<std::uint32_t>(data.size()));
    SetField(command, 24, command_number_++);
    std::copy(cdb.begin(), cdb.end(), command.begin() + 32);
    Send(command);
    for (;;) {
      std::optional<Received> pdu = Receive();
      if (!pdu || pdu->opcode() == 0x21) return pdu;
      if (pdu->opcode() != 0x31) return std::nullopt;
      std::uint32_t offset = pdu->Field(40);
      std::uint32_t length = pdu->Field(44);
      if (offset > data.size() || length > data.size() - offset) return std::nullopt;
      Bytes part = Pdu(0x05, 0x80, data.subspan(offset, length));
      SetField(part, 16, tag);
      SetField(part, 20, pdu->Field(20));
      SetField(part, 40, offset);
      Send(part);
    }
  }

  // A read command of `cdb` into a buffer of `expected` bytes: its Data-In, then its response.
  std::optional<std::pair<Bytes, Received>> Read(ByteView cdb, std::uint32_t expected) {
    Bytes command = Pdu(0x01, 0x80 | 0x40, {});
    SetField(command, 16, ++task_);
    SetField(command, 20, expected);
    SetField(command, 24, command_number_++);
    std::copy(cdb.begin(), cdb.end(), command.begin() + 32);
    Send(command);
    Bytes data;
    for (;;) {
      std::optional<Received> pdu = Receive();
      if (!pdu) return std::nullopt;
      if (pdu->opcode() == 0x21) return std::pair{data, *pdu};
      if (pdu->opcode() != 0x25) return std::nullopt;
      Append(data, pdu->data);
    }
  }

 private:
  std::optional<Bytes> ReceiveBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t got = 0; got < count;) {
      pollfd wait{socket_.get(), POLLIN, 0};
      if (poll(&wait, 1, kClientWaitMilliseconds) <= 0) return std::nullopt;
      ssize_t received = recv(socket_.get(), bytes.data() + got, count - got, 0);
      if (received <= 0) return std::nullopt;
      got += static_cast<std::size_t>(received);
    }
    return bytes;
  }

  Descriptor socket_;
  bool connected_ = false;
  std::uint32_t task_ = 0;
  std::uint32_t command_number_ = 1;
};

struct ToolOutcome {
  int status;
  std::string output;
};

ToolOutcome RunTool(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("timeout 20 " + command + " 2>&1").c_str(), "r"), pclose);
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), got);
  return {pclose(pipe.release()), output};
}

Bytes VendorBlock(std::uint8_t code) {
  Bytes block(16, 0);
  block[0] = 0xFE;
  block[1] = code;
  return block;
}

class IscsiTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = integration::ProvisionToken(directory_.path() / "state.db", "20261222");
    simulator_ = std::make_unique<integration::SimulatorProcess>(directory_.path() / "state.db",
                                                                 directory_.path() / "token.sock", true);
  }

  std::string target() const { return "iqn.2026-01.sim.ovix:" + token_.disk; }
  std::string url() const { return "iscsi://127.0.0.1:" + std::to_string(simulator_->iscsi_port()); }

  // A discovery session answers SendTargets with our one target.
  bool Discovers() {
    Initiator initiator(simulator_->iscsi_port());
    std::optional<Received> login =
        initiator.LogIn({"InitiatorName=iqn.2026-01.test:raw", "SessionType=Discovery", "AuthMethod=None"});
    if (!login || login->header[36] != 0) return false;
    Bytes text = Pdu(0x04, 0x80, Keys({"SendTargets=All"}));
    SetField(text, 16, 7);
    SetField(text, 20, 0xFFFFFFFF);
    SetField(text, 24, 1);
    initiator.Send(text);
    std::optional<Received> answer = initiator.Receive();
    return answer && answer->opcode() == 0x24 && answer->text().find("TargetName=" + target()) != std::string::npos;
  }

  ovix::testing::TemporaryDirectory directory_;
  integration::ProvisionedToken token_;
  std::unique_ptr<integration::SimulatorProcess> simulator_;
};

TEST_F(IscsiTargetTest, ServesLibiscsisUtilities) {
  if (RunTool("sh -c 'command -v iscsi-ls'").status != 0) GTEST_SKIP() << "libiscsi-bin is not installed";
  ToolOutcome listed = RunTool("iscsi-ls -s " + url());
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("Target:" + target()), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Lun:0    Type:DIRECT_ACCESS"), std::string::npos) << listed.output;

  ToolOutcome inquiry = RunTool("iscsi-inq " + url() + "/" + target() + "/0");
  EXPECT_EQ(inquiry.status, 0) << inquiry.output;
  EXPECT_NE(inquiry.output.find("Vendor:OVIXDV"), std::string::npos) << inquiry.output;
  EXPECT_NE(inquiry.output.find("Product:ZELNORIK"), std::string::npos) << inquiry.output;

  ToolOutcome serial = RunTool("iscsi-inq -e 1 -c 128 " + url() + "/" + target() + "/0");
  EXPECT_NE(serial.output.find(token_.disk), std::string::npos) << serial.output;

  ToolOutcome capacity = RunTool("iscsi-readcapacity16 " + url() + "/" + target() + "/0");
  EXPECT_EQ(capacity.status, 0) << capacity.output;
  EXPECT_NE(capacity.output.find("LOGICAL BLOCK LENGTH IN BYTES:512"), std::string::npos) << capacity.output;
}

// libiscsi's own compliance tests of what a one-LUN disk without reservations must do.
TEST_F(IscsiTargetTest, PassesLibiscsisComplianceTestsForADisk) {
  if (RunTool("sh -c 'command -v iscsi-test-cu'").status != 0) GTEST_SKIP() << "libiscsi-bin is not installed";
  for (const char* suite : {"SCSI.TestUnitReady", "SCSI.Read10", "SCSI.Read16", "SCSI.Write10", "SCSI.Write16",
                            "SCSI.ReadCapacity10", "SCSI.ReadCapacity16", "SCSI.ModeSense6"}) {
    ToolOutcome run = RunTool(std::string("iscsi-test-cu --test=") + suite + " " + url() + "/" + target() + "/0");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.output, counts, std::regex(R"(\n +tests +\d+ +(\d+) +\d+ +(\d+))"))) << run.output;
    EXPECT_NE(counts[1], "0") << suite;
    EXPECT_EQ(counts[2], "0") << suite << "\n" << run.output;
  }
}

TEST_F(IscsiTargetTest, GivesTheResidualWheneverTheReplyAndTheBufferDiffer) {
  struct Case {
    const char* name;
    Bytes cdb;
    std::uint32_t expected;
    std::size_t received;
    std::uint8_t flags;  // underflow 0x02, overflow 0x04
    std::uint32_t residual;
  };
  const std::vector<Case> cases{
      {"InquiryShorterThanTheBuffer", {0x12, 0, 0, 0, 36}, 96, 36, 0x02, 60},
      {"ReadLongerThanTheBuffer", {0x28, 0, 0, 0, 0, 0, 0, 0, 2}, 512, 512, 0x04, 512},
      {"CapacityThatFits", {0x25}, 8, 8, 0x00, 0},
  };
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    std::optional<std::pair<Bytes, Received>> answer = initiator.Read(each.cdb, each.expected);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.size(), each.received);
    EXPECT_EQ(answer->second.header[3], 0x00);
    EXPECT_EQ(answer->second.header[1] & 0x06, each.flags);
    EXPECT_EQ(answer->second.Field(44), each.residual);
  }
}

struct BrokenStream {
  const char* name;
  bool logged_in_first;
  Bytes bytes;
};
void PrintTo(const BrokenStream& stream, std::ostream* out) { *out << stream.name; }

class IscsiBrokenStreamTest : public IscsiTargetTest, public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(IscsiBrokenStreamTest, ClosesOnlyThatConnection) {
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.connected());
  if (GetParam().logged_in_first) {
    ASSERT_TRUE(initiator.LogInTo(target()));
  }
  initiator.Send(GetParam().bytes);
  EXPECT_TRUE(initiator.ClosedByTarget());
  EXPECT_TRUE(Discovers());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IscsiBrokenStreamTest,
    ::testing::Values(
        BrokenStream{"HugeDataSegment", false, Pdu(0x43, 0x83, {}, 0xFFFFFF)},
        BrokenStream{"DataSegmentOverTheLimit", true, Pdu(0x00, 0x80, {}, 65537)},
        BrokenStream{"CommandBeforeLogin", false, Pdu(0x01, 0xC0, {})},
        BrokenStream{"NopBeforeLogin", false, Pdu(0x00, 0x80, {})},
        BrokenStream{"LoginKeyWithoutValue", false, Pdu(0x43, 0x83, Keys({"InitiatorName"}))},
        BrokenStream{"LoginKeysNotEnded", false, Pdu(0x43, 0x83, AsBytes("InitiatorName=x"))},
        BrokenStream{"LoginInFullFeaturePhase", false, Pdu(0x43, 0x8F, Keys({"SessionType=Discovery"}))},
        BrokenStream{"LoginBackToSecurity", false, Pdu(0x43, 0x84, Keys({"SessionType=Discovery"}))},
        BrokenStream{"UnknownOpcode", true, Pdu(0x1C, 0x80, {})},
        BrokenStream{"ReadAndWriteAtOnce", true, Pdu(0x01, 0xE0, {})},
        BrokenStream{"WriteOfFourGibibytes", true, [] {
                       Bytes command = Pdu(0x01, 0xA0, {});
                       SetField(command, 20, 0xFFFFFFFF);
                       command[32] = 0x2A;
                       return command;
                     }()},
        BrokenStream{"DataOutWithoutACommand", true, Pdu(0x05, 0x80, Bytes(8, 1))},
        BrokenStream{"SecondLogin", true, Pdu(0x43, 0x83, Keys({"AuthMethod=None"}))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IscsiTargetTest, RefusesChapAndUnknownTargetsAtLogin) {
  struct Case {
    std::vector<std::string> keys;
    std::uint8_t status_class;
    std::uint8_t status_detail;
  };
  for (const Case& each : {Case{{"InitiatorName=i", "TargetName=" + target(), "AuthMethod=CHAP"}, 2, 1},
                           Case{{"InitiatorName=i", "TargetName=iqn.2026-01.sim.ovix:000000000000", "AuthMethod=None"}, 2, 3},
                           Case{{"InitiatorName=i", "AuthMethod=None"}, 2, 7}}) {
    Initiator initiator(simulator_->iscsi_port());
    std::optional<Received> response = initiator.LogIn(each.keys);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->opcode(), 0x23);
    EXPECT_EQ(response->header[36], each.status_class) << each.keys.back();
    EXPECT_EQ(response->header[37], each.status_detail) << each.keys.back();
    EXPECT_TRUE(initiator.ClosedByTarget());
  }
  Initiator offered_both(simulator_->iscsi_port());
  std::optional<Received> response =
      offered_both.LogIn({"InitiatorName=i", "TargetName=" + target(), "AuthMethod=CHAP,None"});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->header[36], 0);
  EXPECT_NE(response->text().find("AuthMethod=None"), std::string::npos);
}

TEST_F(IscsiTargetTest, AnswersNopOutAndLogout) {
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  Bytes ping = Pdu(0x40, 0x80, AsBytes("ping"));
  SetField(ping, 16, 42);
  SetField(ping, 20, 0xFFFFFFFF);
  initiator.Send(ping);
  std::optional<Received> pong = initiator.Receive();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->opcode(), 0x20);
  EXPECT_EQ(pong->Field(16), 42u);
  EXPECT_EQ(pong->text(), "ping");
  Bytes logout = Pdu(0x46, 0x80, {});
  SetField(logout, 16, 43);
  initiator.Send(logout);
  std::optional<Received> answer = initiator.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->opcode(), 0x26);
  EXPECT_EQ(answer->Field(16), 43u);
  EXPECT_TRUE(initiator.ClosedByTarget());
}

// An immediate NOP-Out that asks for an answer.
Bytes Ping(std::uint32_t tag) {
  Bytes ping = Pdu(0x40, 0x80, AsBytes("ping"));
  SetField(ping, 16, tag);
  SetField(ping, 20, 0xFFFFFFFF);
  return ping;
}

// An immediate task management request of `function` naming the task `referenced`.
Bytes TaskManagement(std::uint8_t function, std::uint32_t tag, std::uint32_t referenced) {
  Bytes request = Pdu(0x42, static_cast<std::uint8_t>(0x80 | function), {});
  SetField(request, 16, tag);
  SetField(request, 20, referenced);
  return request;
}

TEST_F(IscsiTargetTest, AnswersTaskManagementWithItsResponse) {
  struct Case {
    std::uint8_t function;
    std::uint8_t response;
  };
  // Every command has been answered when the request arrives: what it would end is over.
  const Case cases[] = {{1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 4}, {0x0F, 5}};
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  std::uint32_t tag = 100;
  for (const Case& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.function));
    initiator.Send(TaskManagement(each.function, ++tag, 7));
    std::optional<Received> response = initiator.Receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->opcode(), 0x22);
    EXPECT_EQ(response->Field(16), tag);
    EXPECT_EQ(response->header[2], each.response);
  }
  std::optional<std::pair<Bytes, Received>> answer = initiator.Read(Bytes{0x00}, 0);
  ASSERT_TRUE(answer) << "the connection goes on";
  EXPECT_EQ(answer->second.header[3], 0x00);
}

// The kernel's initiator pings the target and may manage tasks while a write waits for
// its R2T's data; the write goes on, unless the request ends it.
TEST_F(IscsiTargetTest, AnswersNopOutAndTaskManagementWhileAWriteAwaitsItsData) {
  struct Case {
    const char* name;
    std::uint8_t function;  // of the request sent after the ping
    bool names_the_write;
    bool written;
  };
  const Case cases[] = {
      {"an abort of another task", 1, false, true},
      {"an abort of the write", 1, true, false},
      {"a logical unit reset", 5, false, false},
  };
  std::uint8_t block = 10;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    Initiator initiator(simulator_->iscsi_port());
    ASSERT_TRUE(initiator.LogInTo(target()));
    const Bytes write{0x2A, 0, 0, 0, 0, ++block, 0, 0, 1};
    Bytes command = Pdu(0x01, 0x80 | 0x20, {});
    SetField(command, 16, 1);
    SetField(command, 20, 512);
    SetField(command, 24, 1);
    std::copy(write.begin(), write.end(), command.begin() + 32);
    initiator.Send(command);
    std::optional<Received> ready = initiator.Receive();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->opcode(), 0x31);
    initiator.Send(Ping(2));
    std::optional<Received> pong = initiator.Receive();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode(), 0x20);
    EXPECT_EQ(pong->text(), "ping");
    initiator.Send(TaskManagement(each.function, 3, each.names_the_write ? 1 : 99));
    std::optional<Received> managed = initiator.Receive();
    ASSERT_TRUE(managed);
    EXPECT_EQ(managed->opcode(), 0x22);
    EXPECT_EQ(managed->header[2], 0);
    if (each.written) {
      Bytes part = Pdu(0x05, 0x80, Bytes(512, 0x5A));
      SetField(part, 16, 1);
      SetField(part, 20, ready->Field(20));
      initiator.Send(part);
      std::optional<Received> response = initiator.Receive();
      ASSERT_TRUE(response);
      EXPECT_EQ(response->opcode(), 0x21);
      EXPECT_EQ(response->header[3], 0x00);
    }
    std::optional<std::pair<Bytes, Received>> read = initiator.Read(Bytes{0x28, 0, 0, 0, 0, block, 0, 0, 1}, 512);
    ASSERT_TRUE(read) << "the connection goes on";
    EXPECT_EQ(read->first, Bytes(512, each.written ? 0x5A : 0x00));
  }
}

// What the token socket answers an exchange reading `offered` bytes: sense, then data.
std::pair<Bytes, Bytes> OverTheSocket(const std::filesystem::path& path, const std::string& disk, ByteView block,
                                      std::uint32_t offered) {
  Descriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::string identification = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_" + disk;
  Bytes request{0x02, static_cast<std::uint8_t>(identification.size()), 0};
  Append(request, AsBytes(identification));
  Append(request, Bytes{0x03, 0x01, 16});
  Append(request, block);
  Append(request, Bytes{static_cast<std::uint8_t>(offered), static_cast<std::uint8_t>(offered >> 8), 0, 0});
  EXPECT_EQ(send(client.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  Bytes reply;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // Open's result byte, the exchange's result byte and sense length, its sense and data length.
    if (reply.size() >= 3 && reply.size() >= 3u + reply[2] + 4) {
      std::size_t sense_end = 3u + reply[2];
      std::size_t length = reply[sense_end] | reply[sense_end + 1] << 8;
      if (reply.size() >= sense_end + 4 + length) {
        return {Bytes(reply.begin() + 3, reply.begin() + static_cast<std::ptrdiff_t>(sense_end)),
                Bytes(reply.begin() + static_cast<std::ptrdiff_t>(sense_end + 4), reply.end())};
      }
    }
    pollfd wait{client.get(), POLLIN, 0};
    if (poll(&wait, 1, kClientWaitMilliseconds) <= 0) return {};
    ssize_t received = recv(client.get(), buffer.data(), buffer.size(), 0);
    if (received <= 0) return {};
    reply.insert(reply.end(), buffer.begin(), buffer.begin() + received);
  }
}

TEST_F(IscsiTargetTest, AnswersTheTokensCommandsAsTheSocketDoes) {
  constexpr std::uint32_t kOffered = 256;
  for (std::uint8_t code : {kOpenApplication, kNoSuchCommand}) {
    SCOPED_TRACE(code);
    Bytes block = VendorBlock(code);
    auto [socket_sense, socket_data] = OverTheSocket(directory_.path() / "token.sock", token_.disk, block, kOffered);
    Initiator initiator(simulator_->iscsi_port());
    ASSERT_TRUE(initiator.LogInTo(target()));
    std::optional<std::pair<Bytes, Received>> answer = initiator.Read(block, kOffered);
    ASSERT_TRUE(answer);
    auto& [data, response] = *answer;
    EXPECT_EQ(data, socket_data);
    Bytes sense = response.data.size() > 2 ? Bytes(response.data.begin() + 2, response.data.end()) : Bytes{};
    EXPECT_EQ(sense, socket_sense);
    EXPECT_EQ(response.header[3], socket_sense.empty() ? 0x00 : 0x02);
    // The initiator learns the length it received from the residual count alone.
    EXPECT_EQ(response.header[1] & 0x06, data.size() < kOffered ? 0x02 : 0x00);
    EXPECT_EQ(response.Field(44), kOffered - data.size());
  }
}

TEST_F(IscsiTargetTest, AStatusWordIsACheckConditionWithTheWordAsAscAndAscq) {
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  std::optional<std::pair<Bytes, Received>> answer = initiator.Read(VendorBlock(kNoSuchCommand), 64);
  ASSERT_TRUE(answer);
  const Received& response = answer->second;
  EXPECT_EQ(response.header[3], 0x02);
  ASSERT_EQ(response.data.size(), 20u);
  EXPECT_EQ(ReadBigEndian(response.data, 0, 2), 18u);
  ByteView sense = ByteView(response.data).subspan(2);
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_NE(sense[2] & 0x0F, 0);
  EXPECT_EQ(sense[7], 10);
  EXPECT_EQ(ReadBigEndian(sense, 12, 2), token::kNoCommand);
}

TEST_F(IscsiTargetTest, ChecksThePinThroughR2TAndDataOut) {
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  ASSERT_TRUE(initiator.Read(VendorBlock(kOpenApplication), 256));
  struct Case {
    std::string pin;
    std::uint8_t status;
    std::uint16_t word;
  };
  for (const Case& each : {Case{"00000000", 0x02, 0x63C2}, Case{token_.pin, 0x00, 0}}) {
    SCOPED_TRACE(each.pin);
    Bytes pin(8, 0);
    std::copy(each.pin.begin(), each.pin.end(), pin.begin());
    Bytes block = VendorBlock(kCheckPin);
    block[14] = CheckByte(pin);
    std::optional<Received> response = initiator.Write(block, pin);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header[3], each.status);
    EXPECT_EQ(response->header[1] & 0x06, 0);
    std::uint16_t word = response->data.size() == 20 ? static_cast<std::uint16_t>(ReadBigEndian(response->data, 14, 2)) : 0;
    EXPECT_EQ(word, each.word);
  }
}

TEST_F(IscsiTargetTest, KeepsTheSmallDiskInTheStateAcrossARestart) {
  Bytes blocks(1024);
  for (std::size_t index = 0; index < blocks.size(); ++index) blocks[index] = static_cast<std::uint8_t>(index * 7 + 1);
  const Bytes write{0x2A, 0, 0, 0, 0x07, 0xFE, 0, 0, 2};  // WRITE(10): the last two blocks
  const Bytes read{0x28, 0, 0, 0, 0x07, 0xFD, 0, 0, 3};   // READ(10): the block before them too
  {
    Initiator initiator(simulator_->iscsi_port());
    ASSERT_TRUE(initiator.LogInTo(target()));
    std::optional<Received> written = initiator.Write(write, blocks);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->header[3], 0x00);
  }
  ASSERT_EQ(simulator_->Stop(), 0);
  simulator_ = std::make_unique<integration::SimulatorProcess>(directory_.path() / "state.db",
                                                               directory_.path() / "token.sock", true);
  Initiator initiator(simulator_->iscsi_port());
  ASSERT_TRUE(initiator.LogInTo(target()));
  std::optional<std::pair<Bytes, Received>> answer = initiator.Read(read, 3 * 512);
  ASSERT_TRUE(answer);
  Bytes expected(512, 0);
  Append(expected, blocks);
  EXPECT_EQ(answer->first, expected);
}

TEST_F(IscsiTargetTest, ListensOnLoopbackOnly) {
  for (const char* address : {"0.0.0.0:0", "10.0.0.1:3260", "127.0.0.1", "localhost:0"}) {
    integration::CommandOutcome outcome =
        integration::RunSimulator({"serve", "--state", (directory_.path() / "state.db").string(), "--token-socket",
                                   (directory_.path() / "other.sock").string(), "--proxy", "127.0.0.1:0", "--iscsi",
                                   address});
    EXPECT_EQ(outcome.exit_status, 2) << address << ": " << outcome.output;
  }
}

// In process, for a time limit short enough to wait out.
TEST(IscsiServerTest, ClosesAPduThatStopsHalfWayButLetsIdleConnectionsWait) {
  using namespace std::chrono_literals;
  ovix::testing::TemporaryDirectory directory;
  StateStore store((directory.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing);
  ProvisionOptions token;
  token.disk = "110000000001";
  Provision(store, token);
  iscsi::IscsiServer server(store, "127.0.0.1", 0, {.pdu_time_limit = 300ms, .cdb_log = {}});
  server.Start();
  Initiator idle(server.port());
  Initiator stalled(server.port());
  ASSERT_TRUE(idle.LogInTo("iqn.2026-01.sim.ovix:110000000001"));
  Bytes login = Pdu(0x43, 0x83, Keys({"InitiatorName=i", "SessionType=Discovery"}));
  stalled.Send(ByteView(login).first(30));
  auto sent = std::chrono::steady_clock::now();
  EXPECT_TRUE(stalled.ClosedByTarget());
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
  std::optional<std::pair<Bytes, Received>> answer = idle.Read(Bytes{0x00}, 0);
  ASSERT_TRUE(answer) << "idle for longer than a PDU may take";
  EXPECT_EQ(answer->second.header[3], 0x00);
}

TEST(IscsiServerTest, LogsEachCommandAsItArrivesRefusedOrNot) {
  ovix::testing::TemporaryDirectory directory;
  StateStore store((directory.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing);
  ProvisionOptions token;
  token.disk = "110000000002";
  Provision(store, token);
  std::filesystem::path log = directory.path() / "cdb.log";
  const Bytes commands[] = {{0x00}, {0xC0, 0x01}, VendorBlock(kOpenApplication), {0x2A, 0, 0, 0, 0, 5, 0, 0, 1}};
  {
    iscsi::IscsiServer server(store, "127.0.0.1", 0, {.cdb_log = log.string()});
    server.Start();
    Initiator initiator(server.port());
    ASSERT_TRUE(initiator.LogInTo("iqn.2026-01.sim.ovix:110000000002"));
    ASSERT_TRUE(initiator.Read(commands[0], 0));
    ASSERT_TRUE(initiator.Read(commands[1], 0)) << "an opcode the disk refuses";
    ASSERT_TRUE(initiator.Read(commands[2], 256));
    ASSERT_TRUE(initiator.Write(commands[3], Bytes(512, 0x5A)));
  }
  std::string expected;
  for (Bytes cdb : commands) {
    cdb.resize(16, 0);
    expected += "110000000002 " + ToHex(cdb) + "\n";
  }
  std::ifstream file(log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), expected);
  EXPECT_EQ(std::filesystem::status(log).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace ovix::sim
