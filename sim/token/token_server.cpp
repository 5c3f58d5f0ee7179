/*
 * Serves the token on a local socket, with a thread for each connection. The acceptor hands a new
 * socket to State::Take, whose worker runs Serve: Link::Receive gathers a request and
 * Conversation::Answer replies to it, until one of them ends the connection. All conversations
 * share the store and the fault switch, but each has its own Session, which an open request must
 * create before an exchange can run.
 */
#include "token/token_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "common/accept_loop.h"
#include "common/connection_threads.h"
#include "common/milliseconds_until.h"
#include "common/stoppable_socket.h"
#include "token/fault_switch.h"
#include "token/frame_reader.h"
#include "token/socket_file.h"
#include "token/status_sense.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxConnections = 64;
constexpr std::string_view kIdentificationPrefix = "ven_OVIXDV&prod_ZELNORIK&rev_1.00&sn_";
constexpr std::uint8_t kResultDone = 0;
constexpr std::uint8_t kResultFailed = 1;

void AppendLittleEndian(Bytes& to, std::uint64_t value, std::size_t width) {
  // The lowest byte goes first: 300 in two bytes is 2C 01.
  for (std::size_t index = 0; index < width; ++index) to.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

std::string Identification(std::string_view disk) { return std::string(kIdentificationPrefix).append(disk); }

// The reply to an exchange, but for the `extra` zero bytes that follow a read's data
// (a fault's), which go out without ever being held.
Bytes ExchangeReply(Direction direction, const ExchangeResult& result, std::uint32_t extra) {
  Bytes sense = StatusSense(result.status);
  // One byte holds the sense length, as StatusSense gives either nothing or 18 bytes.
  Bytes reply{kResultDone, static_cast<std::uint8_t>(sense.size())};
  Append(reply, sense);
  bool read = direction == Direction::kFromToken;
  // The length counts the extra bytes although they are not in this reply, so the caller must send
  // that many zeros after it to keep the stream in step.
  AppendLittleEndian(reply, read ? result.data.size() + extra : 0, 4);
  if (read) Append(reply, result.data);
  return reply;
}

// One connection's socket, watched together with the server's stop signal, so that no
// wait outlasts the server.
class Link {
 public:
  Link(Descriptor socket, int stop, std::chrono::milliseconds time_limit)
      : socket_(std::move(socket)), stop_(stop), time_limit_(time_limit), inbox_(kMaxDataPhase) {}

  // The next request; nothing when the peer has gone, the request broke the protocol
  // (then answered as failed) or ran over its time, or the server stops. An idle
  // connection waits as long as it likes.
  std::optional<Request> Receive() {
    std::optional<Clock::time_point> deadline;
    for (;;) {
      // What is left in the inbox is used before the socket is read. One recv may bring several
      // requests, and those behind the first wait here for the next call.
      inbox_begin_ += reader_.Feed(ByteView(inbox_).subspan(inbox_begin_, inbox_end_ - inbox_begin_));
      if (reader_.complete()) return reader_.Take();
      if (reader_.broken()) {
        Send(Bytes{kResultFailed});
        return std::nullopt;
      }
      // Set once, at the first bytes of a request, and not moved by later ones, so a request that
      // trickles in must still be whole within time_limit_.
      if (reader_.started() && !deadline) deadline = Clock::now() + time_limit_;
      ssize_t received = recv(socket_.get(), inbox_.data(), inbox_.size(), MSG_DONTWAIT);
      if (received > 0) {
        // Overwriting the inbox loses nothing: a reader that is neither complete nor broken has
        // taken it to the end.
        inbox_begin_ = 0;
        inbox_end_ = static_cast<std::size_t>(received);
      } else if (received == 0 || !ReadyAgain(socket_.get(), stop_, POLLIN, deadline)) {
        return std::nullopt;
      }
    }
  }

  // `bytes`, then `zeros` zero bytes, within the time limit.
  bool Send(ByteView bytes, std::uint64_t zeros = 0) {
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    Clock::time_point deadline = Clock::now() + time_limit_;
    if (!SendAll(socket_.get(), stop_, bytes, deadline)) return false;
    // Sent in pieces of one static block: 10000 zeros go out as 4096, 4096 and 1808. The deadline
    // covers them together with the bytes before.
    for (; zeros > 0; zeros -= std::min<std::uint64_t>(zeros, kZeros.size())) {
      const ByteView part = ByteView(kZeros).first(std::min<std::uint64_t>(zeros, kZeros.size()));
      if (!SendAll(socket_.get(), stop_, part, deadline)) return false;
    }
    return true;
  }

  // False when the server began stopping meanwhile.
  bool Pause(std::chrono::milliseconds interval) {
    Clock::time_point end = Clock::now() + interval;
    pollfd stop{stop_, POLLIN, 0};
    // A poll cut short by a signal goes round again with only the time that remains.
    for (int left = MillisecondsUntil(end); left > 0; left = MillisecondsUntil(end)) {
      int ready = poll(&stop, 1, left);
      if (ready > 0 || (ready < 0 && errno != EINTR)) return false;
    }
    return true;
  }

 private:
  Descriptor socket_;
  int stop_;
  std::chrono::milliseconds time_limit_;
  FrameReader reader_;
  Bytes inbox_;
  std::size_t inbox_begin_ = 0;
  std::size_t inbox_end_ = 0;
};

// What one connection asks and how it is answered. Each Handle says whether the
// connection goes on.
class Conversation {
 public:
  Conversation(StateStore& store, FaultSwitch& faults, CommandLookup commands, Link& link)
      : store_(store), faults_(faults), commands_(commands), link_(link) {}

  bool Answer(const Request& request) {
    // The request's type picks the Handle overload, so a new alternative in Request will not
    // compile until it has one.
    return std::visit([this](const auto& each) { return Handle(each); }, request);
  }

 private:
  bool Handle(const ListRequest&) {
    std::vector<std::string> disks;
    try {
      disks = store_.Read([](Database& database) { return ProvisionedDisks(database); });
    } catch (const std::exception&) {
      return Fail();
    }
    // The count travels in two bytes, so at most 65535 disks are listed.
    std::size_t count = std::min<std::size_t>(disks.size(), UINT16_MAX);
    Bytes reply{kResultDone};
    AppendLittleEndian(reply, count, 2);
    for (std::size_t index = 0; index < count; ++index) {
      std::string text = Identification(disks[index]);
      AppendLittleEndian(reply, text.size(), 2);
      Append(reply, AsBytes(text));
    }
    return link_.Send(reply);
  }

  bool Handle(const OpenRequest& request) {
    std::string_view text = request.identification;
    if (!text.starts_with(kIdentificationPrefix)) return Fail();
    std::string disk(text.substr(kIdentificationPrefix.size()));
    try {
      if (!store_.Read([&](Database& database) { return IsProvisioned(database, disk); })) return Fail();
    } catch (const std::exception&) {
      return Fail();
    }
    // Opening again replaces the session, with its PIN state and any transfer in progress. A
    // failed open returns earlier and leaves the old session in use.
    session_.emplace(store_, std::move(disk), commands_);
    return Done();
  }

  bool Handle(const ExchangeRequest& request) {
    if (!session_) return Fail();
    // Taken once for each exchange, and only with a disk open, so a request refused above uses up
    // none of the fault's count.
    std::optional<Fault> fault = faults_.TakeForExchange();
    auto suffers = [&fault](FaultKind kind) { return fault && fault->kind == kind; };
    // The session never sees a refused command, so a transfer in progress can still go on
    // afterwards.
    if (suffers(FaultKind::kRefuse)) return link_.Send(ExchangeReply(request.direction, {fault->status, {}}, 0));
    if (suffers(FaultKind::kDrop)) return false;
    if (suffers(FaultKind::kLate) && !link_.Pause(std::chrono::milliseconds(fault->value))) return false;
    ExchangeResult result = session_->Exchange(request.direction, request.block, request.data, request.offered);
    // The command has run and what it committed stays; the client just gets no answer.
    if (suffers(FaultKind::kDropAfter)) return false;
    bool read = request.direction == Direction::kFromToken;
    std::uint32_t extra = 0;
    if (read && suffers(FaultKind::kLong)) {
      // Capped so that data and extra together fit the reply's four-byte length: with 512 bytes of
      // data, at most 4294966783 more.
      extra = std::min<std::uint32_t>(fault->value, UINT32_MAX - static_cast<std::uint32_t>(result.data.size()));
    }
    if (read && suffers(FaultKind::kShort)) {
      // Cut before the reply is built, so the length sent matches the shortened data. Cutting more
      // than there is leaves it empty.
      result.data.resize(result.data.size() - std::min<std::size_t>(fault->value, result.data.size()));
    }
    return link_.Send(ExchangeReply(request.direction, result, extra), extra);
  }

  bool Handle(const SetFaultRequest& request) {
    return faults_.Set(request.kind, request.count, request.status, request.value, request.skip) ? Done() : Fail();
  }

  bool Handle(const ClearFaultsRequest&) {
    faults_.Clear();
    return Done();
  }

  // A failed request is answered by its result byte alone and leaves the stream in step.
  bool Fail() { return link_.Send(Bytes{kResultFailed}); }
  bool Done() { return link_.Send(Bytes{kResultDone}); }

  StateStore& store_;
  FaultSwitch& faults_;
  CommandLookup commands_;
  Link& link_;
  std::optional<Session> session_;
};

}  // namespace

// The acceptor's callback and the workers refer to this object while they run, so it is held by
// pointer and keeps its address.
struct TokenServer::State {
  State(StateStore& store, std::string path, TokenServerOptions options)
      : store(store), socket(std::move(path)), options(options), acceptor("token socket") {}

  // Each accepted connection is served on a thread of its own.
  void Take(int accepted);
  void Serve(Descriptor connection);

  StateStore& store;
  SocketFile socket;
  TokenServerOptions options;
  FaultSwitch faults;
  Acceptor acceptor;
  // Only the acceptor starts and joins them while it runs.
  ConnectionThreads workers;
};

void TokenServer::State::Take(int accepted) {
  // Owned before the limit is checked, so a connection beyond the 64 is closed on return, without
  // an answer.
  Descriptor connection(accepted);
  if (workers.JoinFinished() >= kMaxConnections) return;
  workers.Start([this, connection = std::move(connection)]() mutable { Serve(std::move(connection)); });
}

void TokenServer::State::Serve(Descriptor connection) {
  // An exception that left a thread's function would end the whole process.
  try {
    Link link(std::move(connection), acceptor.stop_signal(), options.request_time_limit);
    Conversation conversation(store, faults, options.commands, link);
    while (std::optional<Request> request = link.Receive()) {
      if (!conversation.Answer(*request)) return;
    }
  } catch (const std::exception&) {
    // Out of memory at worst: the connection ends, the server goes on.
  }
}

// The socket is already listening once this returns, so clients can connect and wait in the
// backlog until Start.
TokenServer::TokenServer(StateStore& store, std::string socket_path, TokenServerOptions options)
    : state_(std::make_unique<State>(store, std::move(socket_path), options)) {}

TokenServer::~TokenServer() { Stop(); }

void TokenServer::Start() {
  State& state = *state_;
  state.acceptor.Start(state.socket.listener(), [&state](int accepted) { state.Take(accepted); });
}

void TokenServer::Stop() {
  State& state = *state_;
  // The acceptor stops first, so no worker is added while JoinAll waits. The waits in Link watch
  // its stop signal, which brings the running workers to an end.
  if (!state.acceptor.Stop()) return;
  state.socket.Close();
  state.workers.JoinAll();
}

const std::string& TokenServer::socket_path() const { return state_->socket.path(); }

}  // namespace ovix::sim::token
