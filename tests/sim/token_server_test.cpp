// The token socket end to end: a server on a temporary socket over a provisioned state,
// spoken to by raw clients.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "common/invoice_type.h"
#include "support/temporary_directory.h"
#include "token/socket_file.h"
#include "token/token_server.h"
#include "world/provisioning.h"

namespace ovix::sim::token {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a TokenServer on a socket in a temporary directory and talks to it with a blocking Client
// that sends raw request bytes and parses the answers. The fixture provisions two tokens, a test
// then starts the server, and a client must open a token before its exchanges are accepted. Fault
// tests swap in two fake commands, so that an answer's length and a command's effect in the store
// are known exactly. Other tests alter the stored state directly and check that the server refuses
// bad rows yet keeps serving. The last group checks the rules for creating, replacing and removing
// the socket file, without a server.
constexpr const char* kFirstDisk = "110000000001";
constexpr const char* kSecondDisk = "661234567890";
constexpr const char* kPin = "1234";
constexpr std::uint8_t kEcho = 0x40;   // read: ten bytes
constexpr std::uint8_t kStore = 0x44;  // write: keeps its data as the upload information
// Limits each wait for readable data, so a server that never answers fails the test instead of
// hanging it.
constexpr int kClientWaitMilliseconds = 5000;

// Starts at 1, so that short patterns hold no zero and differ from zero padding.
Bytes Pattern(std::size_t length) {
  Bytes bytes;
  for (std::size_t index = 0; index < length; ++index) bytes.push_back(static_cast<std::uint8_t>(index + 1));
  return bytes;
}

Answer Echo(TokenContext&, const Command&) { return Answer::Reply(Pattern(10)); }
// Leaves its data in the token's row, where UploadInfo can see whether the command ran even if its
// answer never arrived.
Answer Store(TokenContext& context, const Command& command) {
  context.database.Run("UPDATE tokens SET upload_info = ? WHERE disk = ?", command.data, context.session.disk);
  return {};
}

constexpr std::array kFakeCommands = {
    CommandSpec{kEcho, Direction::kFromToken, Transfer::kSingle, Access::kReads, false, 0, false, Echo},
    CommandSpec{kStore, Direction::kToToken, Transfer::kSingle, Access::kWrites, false, 0, false, Store},
};

// Stands in for the server's command table. Codes other than the two fakes give null, and the
// pointer stays valid because the array is static.
const CommandSpec* FakeCommands(std::uint8_t code) {
  for (const CommandSpec& spec : kFakeCommands) {
    if (spec.code == code) return &spec;
  }
  return nullptr;
}

// Bytes of the value beyond `width` are dropped. With width 4, 65536 becomes 00 00 01 00.
void AppendLittleEndian(Bytes& to, std::uint64_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index) to.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

// Starts from the last byte, which is the most significant: 2C 01 gives 1, then 1 * 256 + 0x2C =
// 300. An empty view gives 0.
std::size_t ReadLittleEndian(ByteView bytes) {
  std::size_t value = 0;
  for (std::size_t index = bytes.size(); index-- > 0;) value = value << 8 | bytes[index];
  return value;
}

std::string Identification(const std::string& disk) { return "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_" + disk; }

Bytes OpenRequest(const std::string& text) {
  Bytes request{0x02};
  AppendLittleEndian(request, text.size(), 2);
  Append(request, AsBytes(text));
  return request;
}

// Builds opcode, direction, block length, the 16-byte block, then a four-byte length. For a write
// that length counts the data that follows, and block byte 14 is the check byte over it; for a
// read it is the largest answer the client will take.
Bytes ExchangeRequest(Direction direction, std::uint8_t code, ByteView data, std::uint32_t offered = 0,
                      std::uint8_t p2 = 0) {
  Bytes block(16, 0);
  block[0] = 0xFE;
  block[1] = code;
  block[14] = direction == Direction::kToToken ? CheckByte(data) : 0;
  block[15] = p2;
  Bytes request{0x03, static_cast<std::uint8_t>(direction), 16};
  Append(request, block);
  bool write = direction == Direction::kToToken;
  AppendLittleEndian(request, write ? data.size() : offered, 4);
  if (write) Append(request, data);
  return request;
}
// The default offer of 100 is well above Echo's ten bytes, which leaves room for the fault that
// lengthens an answer.
Bytes ReadRequest(std::uint8_t code, std::uint32_t offered = 100) {
  return ExchangeRequest(Direction::kFromToken, code, {}, offered);
}
Bytes WriteRequest(std::uint8_t code, ByteView data, std::uint8_t p2 = 0) {
  return ExchangeRequest(Direction::kToToken, code, data, 0, p2);
}
// The same request with P1, block byte 2, set: the check byte covers only the data.
Bytes WithP1(Bytes request, std::uint8_t p1) {
  // The 3 skips the opcode, direction and block length in front of the block.
  request[3 + 2] = p1;
  return request;
}

// The kinds, as the tests below use them: 1 refuses with `status`, 2 drops the connection before
// the command runs and 3 after it, 4 delays the answer by `value` milliseconds, 5 lengthens a read
// by `value` bytes and 6 shortens it. The fault lets `skip` exchanges pass and then applies to
// `count` of them.
Bytes FaultRequest(std::uint8_t kind, std::uint32_t count, std::uint16_t status = 0, std::uint32_t value = 0,
                   std::uint32_t skip = 0) {
  Bytes request{0x80, kind};
  AppendLittleEndian(request, count, 4);
  AppendLittleEndian(request, status, 2);
  AppendLittleEndian(request, value, 4);
  AppendLittleEndian(request, skip, 4);
  return request;
}

// Status and sense key stay 0 when the server sends no sense data.
struct ExchangeAnswer {
  std::uint16_t status = 0;
  std::uint8_t sense_key = 0;
  Bytes data;
};

class Client {
 public:
  // A failed connection is only recorded, because some tests expect one. The address starts zeroed
  // and at most its size less one is copied, so the path is always terminated.
  explicit Client(const std::string& path) : socket_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  bool connected() const { return connected_; }

  // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
  // connection into an error instead of a signal that would kill the test run. An error is not
  // reported here; it shows up when the answer is read.
  void Send(ByteView bytes) {
    while (!bytes.empty()) {
      ssize_t sent = send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
  }

  // Exactly `count` bytes, or nothing when the server closed or was slow to send them.
  std::optional<Bytes> Receive(std::size_t count) {
    Bytes bytes(count);
    // A count of 0 returns an empty result at once without waiting, which Exchange needs when
    // there is no sense or no data.
    for (std::size_t got = 0; got < count;) {
      ssize_t received = WaitReadable() ? recv(socket_.get(), bytes.data() + got, count - got, 0) : -1;
      if (received <= 0) return std::nullopt;
      got += static_cast<std::size_t>(received);
    }
    return bytes;
  }

  std::optional<std::uint8_t> Result() {
    std::optional<Bytes> result = Receive(1);
    return result ? std::optional<std::uint8_t>((*result)[0]) : std::nullopt;
  }

  // Fits requests answered by a single byte, 0 for accepted and 1 for refused. A successful list
  // or exchange sends more, and those bytes would be left over for the next read.
  std::optional<std::uint8_t> Ask(ByteView request) {
    Send(request);
    return Result();
  }

  std::optional<std::vector<std::string>> List() {
    Send(Bytes{0x01});
    // The head is the result byte and a two-byte count; each text then follows behind its own
    // two-byte length.
    std::optional<Bytes> head = Receive(3);
    if (!head || (*head)[0] != 0) return std::nullopt;
    std::vector<std::string> texts(ReadLittleEndian(ByteView(*head).subspan(1)));
    for (std::string& text : texts) {
      std::optional<Bytes> length = Receive(2);
      std::optional<Bytes> bytes = length ? Receive(ReadLittleEndian(*length)) : std::nullopt;
      if (!bytes) return std::nullopt;
      text.assign(bytes->begin(), bytes->end());
    }
    return texts;
  }

  // The answer is a result byte, a sense length, the sense data, a four-byte data length and the
  // data. Nothing comes back when the server refuses the request, closes or times out; a command
  // that merely fails still yields an answer, with its status set.
  std::optional<ExchangeAnswer> Exchange(ByteView request) {
    Send(request);
    std::optional<Bytes> head = Receive(2);
    if (!head || (*head)[0] != 0) return std::nullopt;
    std::optional<Bytes> sense = Receive((*head)[1]);
    std::optional<Bytes> length = sense ? Receive(4) : std::nullopt;
    if (!length) return std::nullopt;
    ExchangeAnswer answer;
    if (!sense->empty()) {
      // This is SCSI fixed-format sense: response code 0x70, the sense key in byte 2, and in byte
      // 7 the count of bytes after it, so 8 + 10 = 18.
      EXPECT_EQ(sense->size(), 18u);
      EXPECT_EQ((*sense)[0], 0x70);
      EXPECT_EQ((*sense)[7], 10);
      answer.sense_key = (*sense)[2];
      // The two additional sense bytes carry the status word: 0x6A and 0x86 give 0x6A86.
      answer.status = static_cast<std::uint16_t>((*sense)[12] << 8 | (*sense)[13]);
    }
    std::size_t data_length = ReadLittleEndian(*length);
    // Byte 1 of the request is its direction. A write has to be answered with a data length of
    // zero.
    if (request[1] == static_cast<std::uint8_t>(Direction::kToToken)) {
      EXPECT_EQ(data_length, 0u);
      return answer;
    }
    std::optional<Bytes> data = Receive(data_length);
    if (!data) return std::nullopt;
    answer.data = std::move(*data);
    return answer;
  }

  // The server closes the connection without sending anything more.
  bool SeesClosed() {
    std::uint8_t byte = 0;
    // A timeout gives false, and so does a byte that still arrives. End of stream and a reset
    // connection both count as closed.
    return WaitReadable() && recv(socket_.get(), &byte, 1, 0) <= 0;
  }

 private:
  bool WaitReadable() {
    pollfd watched{socket_.get(), POLLIN, 0};
    // poll also returns 1 when the peer hangs up, and the recv that follows then reports the
    // close.
    return poll(&watched, 1, kClientWaitMilliseconds) == 1;
  }

  Descriptor socket_;
  bool connected_ = false;
};

ProvisionOptions TokenWithDisk(const char* disk) {
  ProvisionOptions options;
  options.disk = disk;
  options.pin = kPin;
  return options;
}

class TokenServerTest : public ::testing::Test {
 protected:
  // The tokens are provisioned in reverse order, so the listing test shows that the server's order
  // is not that of insertion.
  TokenServerTest() : store_((directory_.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing) {
    Provision(store_, TokenWithDisk(kSecondDisk));
    Provision(store_, TokenWithDisk(kFirstDisk));
  }

  std::string SocketPath() const { return (directory_.path() / "token.sock").string(); }

  TokenServer& Serve(TokenServerOptions options = {}) {
    server_ = std::make_unique<TokenServer>(store_, SocketPath(), options);
    server_->Start();
    return *server_;
  }
  TokenServer& ServeFakeCommands() {
    TokenServerOptions options;
    options.commands = FakeCommands;
    return Serve(options);
  }

  // A client that has opened the first token.
  std::unique_ptr<Client> OpenClient() {
    // The function returns a value, so it cannot use ASSERT. A failed open is recorded and the
    // client is returned all the same.
    auto client = std::make_unique<Client>(SocketPath());
    EXPECT_EQ(client->Ask(OpenRequest(Identification(kFirstDisk))), 0);
    return client;
  }

  // Reads the store directly, so it works after a fault has dropped the client's connection.
  Bytes UploadInfo() {
    return store_.Read([](Database& database) {
      Statement statement = database.Prepare("SELECT upload_info FROM tokens WHERE disk = ?");
      statement.Bind(kFirstDisk);
      return statement.Step() ? statement.Blob(0) : Bytes{};
    });
  }

  // Members are destroyed in reverse order, so the server goes before the store and the directory
  // it was started on.
  testing::TemporaryDirectory directory_;
  StateStore store_;
  std::unique_ptr<TokenServer> server_;
};

TEST_F(TokenServerTest, ListsOpensAndExchanges) {
  Serve();
  Client client(SocketPath());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.List(), (std::vector<std::string>{Identification(kFirstDisk), Identification(kSecondDisk)}));

  // A refusal answers 1 but leaves the connection usable, as the requests that follow on the same
  // client show.
  EXPECT_EQ(client.Ask(ReadRequest(39)), 1) << "no token opened yet";
  // The 300 data bytes must be consumed even though the request is refused, or they would be read
  // as the next requests.
  EXPECT_EQ(client.Ask(WriteRequest(39, Pattern(300))), 1) << "the whole request is read";
  EXPECT_EQ(client.Ask(OpenRequest(Identification("999999999999"))), 1);
  // The identification has to match exactly; one trailing space is enough for a refusal.
  EXPECT_EQ(client.Ask(OpenRequest(Identification(kFirstDisk) + " ")), 1);
  EXPECT_EQ(client.Ask(OpenRequest(Identification(kSecondDisk))), 0);

  std::optional<ExchangeAnswer> unknown = client.Exchange(ReadRequest(39));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, kNoCommand);
  EXPECT_EQ(unknown->sense_key, 0x05);
  EXPECT_TRUE(unknown->data.empty());

  // The engine alone answers a long write's first part, with the status that says more is wanted.
  std::optional<ExchangeAnswer> first_part = client.Exchange(WriteRequest(13, Bytes(65536, 0), 1));
  ASSERT_TRUE(first_part);
  EXPECT_EQ(first_part->status, kFirstPartTaken);
  EXPECT_EQ(first_part->sense_key, 0x01);
  std::optional<ExchangeAnswer> done = client.Exchange(WriteRequest(36, Bytes(65536, 0), 1));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, kDone) << "done travels without sense";
  // Unlike 39, code 31 is a known command, and it is refused only for the state of this session.
  EXPECT_EQ(client.Exchange(ReadRequest(31))->status, kNotAllowed);
}

TEST_F(TokenServerTest, ClosesAStreamThatBreaksTheProtocol) {
  Serve();
  struct Case {
    const char* what;
    Bytes request;
  };
  const std::vector<Case> cases = {
      {"unknown opcode", {0x07}},
      {"identification too long", {0x02, 0x00, 0x01}},
      {"block too long", {0x03, 0x00, 17}},
      {"offer too large", ReadRequest(39, 65537)},
  };
  // Each case needs its own client, since the server answers 1 and then closes the connection.
  for (const Case& test : cases) {
    Client client(SocketPath());
    EXPECT_EQ(client.Ask(test.request), 1) << test.what;
    EXPECT_TRUE(client.SeesClosed()) << test.what;
  }
}

class TokenServerFaultTest : public TokenServerTest {
 protected:
  // The server must be listening before the clients connect. Two of them are opened because faults
  // belong to the server and not to the connection that set them.
  TokenServerFaultTest() {
    ServeFakeCommands();
    first_ = OpenClient();
    second_ = OpenClient();
  }

  void SetFault(std::uint8_t kind, std::uint32_t count, std::uint16_t status, std::uint32_t value,
                std::uint32_t skip = 0) {
    ASSERT_EQ(first_->Ask(FaultRequest(kind, count, status, value, skip)), 0);
  }
  static Bytes Echoed(Client& client) {
    std::optional<ExchangeAnswer> answer = client.Exchange(ReadRequest(kEcho));
    EXPECT_TRUE(answer);
    return answer ? answer->data : Bytes{};
  }

  std::unique_ptr<Client> first_;
  std::unique_ptr<Client> second_;
};

TEST_F(TokenServerFaultTest, RefusesTheNextExchangesOfAnyConnection) {
  SetFault(1, 2, kNoRoom, 0);
  EXPECT_EQ(first_->Exchange(ReadRequest(kEcho))->status, kNoRoom);
  // The second of the two refusals falls on the other connection, which uses up the count.
  std::optional<ExchangeAnswer> refused = second_->Exchange(ReadRequest(kEcho));
  EXPECT_EQ(refused->status, kNoRoom);
  EXPECT_TRUE(refused->data.empty());
  EXPECT_EQ(Echoed(*first_), Pattern(10)) << "two exchanges only";
}

TEST_F(TokenServerFaultTest, LetsTheExchangesToSkipPassFirst) {
  // Skip 2 and count 1: the exchanges of both clients count towards the skip, the third is refused
  // and the fourth is normal again.
  SetFault(1, 1, kNoRoom, 0, 2);
  EXPECT_EQ(Echoed(*first_), Pattern(10));
  EXPECT_EQ(Echoed(*second_), Pattern(10));
  EXPECT_EQ(first_->Exchange(ReadRequest(kEcho))->status, kNoRoom) << "the third";
  EXPECT_EQ(Echoed(*first_), Pattern(10));
}

TEST_F(TokenServerFaultTest, LengthensOrShortensReadsAndCountsWrites) {
  // Each lengthened read gains five zero bytes, 10 + 5 = 15. The write is not altered but uses up
  // the second of the two counts, so the next read is normal.
  SetFault(5, 2, 0, 5);
  Bytes longer = Pattern(10);
  longer.resize(15, 0);
  EXPECT_EQ(Echoed(*first_), longer) << "more than the command has, but within the offer";
  EXPECT_TRUE(first_->Exchange(WriteRequest(kStore, Pattern(3)))) << "a write goes as it is";
  EXPECT_EQ(Echoed(*first_), Pattern(10)) << "and counts";

  SetFault(6, 1, 0, 4);
  EXPECT_EQ(Echoed(*first_), Pattern(6));
  // Taking 50 bytes from ten leaves an empty answer; the length stops at zero instead of wrapping
  // round.
  SetFault(6, 1, 0, 50);
  EXPECT_TRUE(Echoed(*first_).empty());
}

TEST_F(TokenServerFaultTest, DropsTheConnectionBeforeOrAfterRunningTheCommand) {
  SetFault(2, 1, 0, 0);
  first_->Send(WriteRequest(kStore, Pattern(4)));
  EXPECT_TRUE(first_->SeesClosed());
  EXPECT_NE(UploadInfo(), Pattern(4)) << "not run";

  // The first connection is gone by now, and SetFault uses it, so this fault is set through the
  // second.
  ASSERT_EQ(second_->Ask(FaultRequest(3, 1)), 0);
  second_->Send(WriteRequest(kStore, Pattern(5)));
  EXPECT_TRUE(second_->SeesClosed());
  EXPECT_EQ(UploadInfo(), Pattern(5)) << "run";
}

TEST_F(TokenServerFaultTest, AnswersLate) {
  SetFault(4, 1, 0, 300);
  // Taken before the request is sent, so the measured time covers the whole delay.
  Clock::time_point asked = Clock::now();
  EXPECT_EQ(Echoed(*first_), Pattern(10));
  EXPECT_GE(Clock::now() - asked, 300ms);
}

TEST_F(TokenServerFaultTest, RefusesAnUnknownKindAndClearsEveryFault) {
  // Kinds just outside 1 to 6 are refused, and the connection stays open for the exchange that
  // follows.
  EXPECT_EQ(first_->Ask(FaultRequest(7, 1, kNoRoom)), 1);
  EXPECT_EQ(first_->Ask(FaultRequest(0, 1, kNoRoom)), 1);
  EXPECT_EQ(Echoed(*first_), Pattern(10)) << "nothing set";
  SetFault(1, 100, kNoRoom, 0);
  // The count of 100 would outlast this test, so the normal answer that follows comes from the
  // clearing, here requested by the other connection.
  EXPECT_EQ(second_->Ask(Bytes{0x81}), 0);
  EXPECT_EQ(Echoed(*first_), Pattern(10));
}

TEST_F(TokenServerTest, ClosesARequestThatStopsHalfWayButLetsIdleConnectionsWait) {
  TokenServerOptions options;
  options.request_time_limit = 300ms;
  Serve(options);
  Client idle(SocketPath());
  Client stalled(SocketPath());
  Bytes request = ReadRequest(39);
  // A read request is 3 + 16 + 4 = 23 bytes, so ten of them end inside the command block.
  stalled.Send(ByteView(request).first(10));
  Clock::time_point sent = Clock::now();
  EXPECT_TRUE(stalled.SeesClosed());
  EXPECT_GE(Clock::now() - sent, 300ms);
  // The time limit applies to a request that has begun. This client had sent nothing, so it is
  // still served.
  EXPECT_EQ(idle.List()->size(), 2u) << "idle for longer than a request may take";
}

TEST_F(TokenServerTest, StopsPromptlyWithConnectionsOpenAndRemovesTheSocket) {
  // Stop has to end connections in three states: idle, partway through a request, and waiting out
  // a delayed answer. The List calls make sure the server has taken up the first two before it is
  // stopped.
  TokenServer& server = ServeFakeCommands();
  Client idle(SocketPath());
  ASSERT_TRUE(idle.List());
  Client halfway(SocketPath());
  ASSERT_TRUE(halfway.List());
  halfway.Send(Bytes{0x03, 0x01});
  std::unique_ptr<Client> waiting = OpenClient();
  // The delay is ten minutes, so stopping within two seconds is possible only if Stop interrupts
  // it.
  ASSERT_EQ(waiting->Ask(FaultRequest(4, 1, 0, 600000)), 0);
  waiting->Send(ReadRequest(kEcho));

  Clock::time_point stopping = Clock::now();
  server.Stop();
  EXPECT_LT(Clock::now() - stopping, 2s);
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
  EXPECT_TRUE(idle.SeesClosed());
  EXPECT_TRUE(halfway.SeesClosed());
  EXPECT_TRUE(waiting->SeesClosed());
  EXPECT_FALSE(Client(SocketPath()).connected());
}

TEST_F(TokenServerTest, ServesAtMost64ConnectionsAtOnce) {
  Serve();
  std::vector<std::unique_ptr<Client>> clients;
  for (int index = 0; index < 64; ++index) {
    clients.push_back(std::make_unique<Client>(SocketPath()));
    // An answered list proves that the connection is being served; connecting alone could succeed
    // while it still waits in the listen queue.
    ASSERT_TRUE(clients.back()->List()) << index;
  }
  Client one_too_many(SocketPath());
  one_too_many.Send(Bytes{0x01});
  // The 65th connection is closed without even a result byte, since any byte would make SeesClosed
  // false.
  EXPECT_TRUE(one_too_many.SeesClosed());
  EXPECT_TRUE(clients.front()->List()) << "the others go on";
}

// Rows of a state changed behind the server's back, as a damaged or doctored file has them.
struct CorruptRow {
  const char* what;
  // Runs in a write on the store before the server starts, with the lowest type provisioned for
  // the first token.
  std::function<void(Database& database, std::uint8_t type)> tamper;
  bool makes_out;  // else it is the query of the day the tampered invoice was issued
};

// GoogleTest finds this by its name and signature, and prints the description when a case fails.
void PrintTo(const CorruptRow& row, std::ostream* out) { *out << row.what; }

constexpr std::uint8_t kCheckPin = 3;
constexpr std::uint8_t kReadClock = 7;
constexpr std::uint8_t kSelectType = 20;
constexpr std::uint8_t kMakeOut = 21;
constexpr std::uint8_t kQuery = 23;
constexpr std::uint8_t kDayQuery = 33;
constexpr const char* kTamperedDay = "20260101";

// The issue time starts with kTamperedDay, so the query for that day has to read this row.
void AddInvoice(Database& database, std::uint8_t type, ByteView record) {
  database.Run("INSERT INTO invoices (disk, sequence, type, invoice_key, issued_at, record) VALUES (?, 1, ?, ?, ?, ?)",
               kFirstDisk, type, Bytes{0x01}, std::string(kTamperedDay) + "120000", record);
}

// A fixed part of the right size whose head and trailer lengths are `body` and `trailer`.
Bytes RecordWithLengths(std::uint32_t body, std::uint16_t trailer) {
  // The body length sits at bytes 3 to 6 and the trailer length at 141 and 142, 143 bytes in all.
  // A consistent body length is therefore 143 - 7 = 136, which counts everything after its own
  // field.
  Bytes record(3, 0);
  AppendBigEndian(record, body, 4);
  record.resize(141, 0);
  AppendBigEndian(record, trailer, 2);
  return record;
}

class TokenServerCorruptStateTest : public TokenServerTest, public ::testing::WithParamInterface<CorruptRow> {
 protected:
  std::uint8_t FirstType() {
    return store_.Read([](Database& database) {
      Statement statement = database.Prepare("SELECT min(type) FROM invoice_types WHERE disk = ?");
      statement.Bind(kFirstDisk);
      statement.Step();
      return static_cast<std::uint8_t>(statement.Integer(0));
    });
  }
  std::uint16_t StatusOf(Client& client, const Bytes& request) {
    std::optional<ExchangeAnswer> answer = client.Exchange(request);
    EXPECT_TRUE(answer) << "the server dropped the connection";
    // A dropped connection gives 0xFFFF, so the caller's comparison fails without an empty
    // optional being read.
    return answer ? answer->status : 0xFFFF;
  }
};

TEST_P(TokenServerCorruptStateTest, RefusesARowThatDoesNotFitAndAnswersTheNextCommand) {
  const std::uint8_t type = FirstType();
  // The row is altered before the server starts and a client logs in, so those steps must succeed
  // in spite of it.
  store_.Write([&](Database& database) { GetParam().tamper(database, type); });
  Serve();
  std::unique_ptr<Client> client = OpenClient();
  // The PIN travels in a field of eight bytes, filled up with zeros.
  Bytes pin(8, 0);
  std::copy_n(kPin, 4, pin.begin());
  ASSERT_EQ(StatusOf(*client, WriteRequest(kCheckPin, pin)), kDone);
  ASSERT_EQ(StatusOf(*client, WithP1(WriteRequest(kSelectType, {}), type)), kDone);
  Bytes makeout_record(140, 0);
  makeout_record[138] = 0x02;
  // Invoice rows are reached by querying their day, while damaged type and section rows are
  // reached by making out an invoice.
  Bytes request = GetParam().makes_out ? WriteRequest(kMakeOut, makeout_record)
                                       : WithP1(WriteRequest(kQuery, *FromHex(kTamperedDay)), kDayQuery);
  EXPECT_EQ(StatusOf(*client, request), kStorageFailed);
  EXPECT_EQ(StatusOf(*client, ReadRequest(kReadClock, 7)), kDone) << "the server goes on";
}

// Each row breaks one rule. A record of 142 bytes is one short of the fixed 143, and a body length
// of 0 contradicts the 136 bytes that follow it.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenServerCorruptStateTest,
    ::testing::Values(
        CorruptRow{"an empty invoice record",
                   [](Database& database, std::uint8_t type) { AddInvoice(database, type, {}); }, false},
        CorruptRow{"an invoice record shorter than its fixed part",
                   [](Database& database, std::uint8_t type) { AddInvoice(database, type, Bytes(142, 0)); }, false},
        CorruptRow{"an invoice record whose body length is not its own",
                   [](Database& database, std::uint8_t type) { AddInvoice(database, type, RecordWithLengths(0, 0)); },
                   false},
        CorruptRow{"an invoice trailer longer than the record",
                   [](Database& database, std::uint8_t type) {
                     // The body length of 136 is correct here, so only the trailer length, far
                     // beyond the end of the record, can cause the refusal.
                     AddInvoice(database, type, RecordWithLengths(136, 0xFFFF));
                   },
                   false},
        CorruptRow{"a type record with keys longer than an invoice record holds",
                   [](Database& database, std::uint8_t type) {
                     // An issued length of 250 is far more than the record has room for, although
                     // the type record itself is built in the regular way.
                     TypeParameters sizes{.key_length_1 = 6, .issued_length_1 = 250, .key_length_2 = 4,
                                          .issued_length_2 = 4};
                     database.Run("UPDATE invoice_types SET record = ? WHERE disk = ? AND type = ?",
                                  BuildTypeRecord(type, StandardEntries(sizes)), kFirstDisk, type);
                   },
                   true},
        CorruptRow{"a section whose first number is not decimal",
                   [](Database& database, std::uint8_t type) {
                     // Packed decimal holds one digit in each half byte, and F is not a digit.
                     database.Run("UPDATE sections SET first_number = ? WHERE disk = ? AND type = ?",
                                  Bytes(4, 0xFF), kFirstDisk, type);
                   },
                   true}));

TEST_F(TokenServerTest, HoldsTheClockToTheYearsAClockRecordShows) {
  struct Case {
    std::int64_t offset;
    const char* shows;
  };
  // The extreme offsets would overflow if simply added to the present time. The other two fit in
  // the arithmetic but leave the range: in seconds, -4,000,000,000 is about 127 years back, before
  // 1970, and 300,000,000,000 is about 9,500 years ahead, past 9999.
  const std::vector<Case> cases = {
      {std::numeric_limits<std::int64_t>::max(), "99991231235959"},
      {std::numeric_limits<std::int64_t>::min(), "19700101000000"},
      {-4'000'000'000, "19700101000000"},
      {300'000'000'000, "99991231235959"},
  };
  Serve();
  std::unique_ptr<Client> client = OpenClient();
  for (const Case& clock : cases) {
    // The offset changes while the session stays open, so each clock read must take it from the
    // store again.
    store_.Write([&](Database& database) {
      database.Run("UPDATE tokens SET clock_offset = ? WHERE disk = ?", clock.offset, kFirstDisk);
    });
    std::optional<ExchangeAnswer> answer = client->Exchange(ReadRequest(kReadClock, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, kDone);
    EXPECT_EQ(ToHex(answer->data), clock.shows) << clock.offset;
  }
}

class TokenSocketFileTest : public ::testing::Test {
 protected:
  std::string PathIn(const std::filesystem::path& directory) const { return (directory / "token.sock").string(); }

  // The one-line reason a socket file at `path` is refused, or nothing when it is made.
  static std::optional<std::string> Refusal(const std::string& path) {
    try {
      SocketFile file(path);
      return std::nullopt;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
      return error.what();
    }
  }

  testing::TemporaryDirectory directory_;
};

TEST_F(TokenSocketFileTest, MakesAPrivateSocketOnlyInADirectoryNobodyElseCanChange) {
  std::filesystem::path shared = directory_.path() / "shared";
  std::filesystem::create_directory(shared);
  // Write permission for the group, for others or for both is enough to refuse the directory. The
  // mode is set with chmod because the umask would restrict one given at creation.
  for (mode_t mode : {0770, 0707, 0777}) {
    ASSERT_EQ(chmod(shared.c_str(), mode), 0);
    EXPECT_TRUE(Refusal(PathIn(shared))) << std::oct << mode;
  }
  // With the sticky bit, users cannot remove or rename each other's files, so a directory writable
  // by all is accepted.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  EXPECT_FALSE(Refusal(PathIn(shared))) << "sticky, like /tmp";
  // Only a privileged test run can hand the directory to someone else.
  ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
  // A group of -1 leaves the group unchanged. Mode 0700 would pass on its own, so only the foreign
  // owner can cause the refusal; without privilege chown fails and the check is skipped.
  if (chown(shared.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
    EXPECT_TRUE(Refusal(PathIn(shared)));
  }

  SocketFile file(PathIn(directory_.path()));
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link to a socket would not pass.
  ASSERT_EQ(lstat(file.path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  file.Close();
  EXPECT_FALSE(std::filesystem::exists(file.path()));

  EXPECT_TRUE(Refusal(PathIn(directory_.path() / "missing")));
  // A name of 120 characters alone exceeds the 108 bytes Linux gives a socket path.
  EXPECT_TRUE(Refusal((directory_.path() / std::string(120, 'n')).string())) << "longer than a socket name";
}

TEST_F(TokenSocketFileTest, ReplacesOnlyAStaleSocket) {
  std::string path = PathIn(directory_.path());
  {
    // Closing a bound Unix socket does not remove its file, so the end of this block leaves a name
    // with nobody behind it.
    Descriptor stale(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  auto live = std::make_unique<SocketFile>(path);
  EXPECT_TRUE(Refusal(path)) << "somebody listens";
  // The refused attempt must not have removed or replaced the live socket on its way to failing.
  EXPECT_TRUE(Client(path).connected()) << "and still does";
  // Removes the live socket first, so that the path is free for an ordinary file.
  live.reset();

  std::ofstream(path) << "somebody's file";
  EXPECT_TRUE(Refusal(path));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(TokenSocketFileTest, RemovesOnlyTheSocketItMade) {
  std::string path = PathIn(directory_.path());
  SocketFile file(path);
  // The file now at the path is not the one this object made, so Close must check what is there
  // and not simply remove the name.
  ASSERT_EQ(unlink(path.c_str()), 0);
  std::ofstream(path) << "put in its place";
  file.Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace ovix::sim::token
