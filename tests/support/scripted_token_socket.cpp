/*
 * Plays the token end of a Unix stream socket from a queue of steps. The constructor binds and
 * listens, then hands the listener to a server thread, which runs Converse on each connection: it
 * reads an opcode, takes the front step, reads the rest of the request, records it and sends the
 * step's response. The script and the recorded requests are shared by the test's thread and the
 * server thread under lock_. A step has to be queued with Expect before its request arrives,
 * because an empty script fails the test and ends the connection.
 */
#include "support/scripted_token_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/child_process.h"
#include "support/server_peer.h"

namespace ovix::testing {
namespace {

constexpr uid_t kAnotherUser = 65534;  // nobody

bool BindAndListen(int listener, const sockaddr_un& address) {
  return bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         listen(listener, 4) == 0;
}

// The socket's file and the credentials its clients see are the other user's; the
// listener itself stays with this process, which serves it.
void ListenAsAnotherUser(const std::filesystem::path& directory, int listener, const sockaddr_un& address) {
  // The other user needs to own the directory to create the socket file in it; a group of -1
  // leaves the group as it is.
  RequireSystemCall(chown(directory.c_str(), kAnotherUser, static_cast<gid_t>(-1)) == 0, "chown");
  // The child inherits the same open socket, so its bind and listen take effect on the parent's
  // descriptor too. Linux takes the credentials that clients see from whoever called listen, which
  // is why a child changes user and this process does not.
  pid_t child = fork();
  RequireSystemCall(child >= 0, "fork");
  if (child == 0) {
    // Nothing but system calls: in the child of a threaded process a lock may be held.
    _exit(setresuid(kAnotherUser, kAnotherUser, kAnotherUser) == 0 && BindAndListen(listener, address) ? 0 : 1);
  }
  // The child reports a failed setresuid, bind or listen through its exit status alone; its errno
  // is lost, so this is no std::system_error.
  if (!ExitsWellWithin(child, std::chrono::seconds(10))) throw std::runtime_error("cannot listen as another user");
}

// Low byte first: 0x0102 at width 2 appends 02 01. Bytes of the value beyond the width are
// dropped.
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 * index));
  }
}

// The token's view of a connection: requests framed as the simulator socket frames them.
class TokenPeer : public ServerPeer {
 public:
  using ServerPeer::ServerPeer;

  // Appends to what is already there. The room is made before the bytes come, so after a failure
  // `into` ends in zeros; a count of 0 succeeds without touching the socket.
  bool Receive(std::size_t count, std::vector<std::uint8_t>& into) const {
    std::size_t start = into.size();
    into.resize(start + count);
    return ReceiveAll(std::span(into).subspan(start));
  }

  // The count's own bytes stay in `into`, so a recorded request is complete. It is decoded from
  // the last `width` bytes, low byte first: 2C 01 gives 0x2C + 0x01 * 256 = 300.
  bool ReceiveCount(std::size_t width, std::vector<std::uint8_t>& into, std::size_t& count) const {
    if (!Receive(width, into)) return false;
    count = 0;
    for (std::size_t index = 0; index < width; ++index) {
      count |= std::size_t{into[into.size() - width + index]} << 8 * index;
    }
    return true;
  }

  // The rest of a request whose opcode has arrived, framed as the token side frames it.
  bool ReceiveRequestBody(std::vector<std::uint8_t>& request) const {
    std::size_t direction = 0;
    std::size_t length = 0;
    switch (static_cast<TokenOpcode>(request.front())) {
      case TokenOpcode::kList:
        return true;
      case TokenOpcode::kOpen:
        return ReceiveCount(2, request, length) && Receive(length, request);
      case TokenOpcode::kExchange:
        // `length` serves twice, first for the one-byte count and then for the four-byte one. With
        // direction 0 that second count is followed by as many bytes; with another direction the
        // request ends at the count, and waiting for more would hang both sides.
        return ReceiveCount(1, request, direction) && ReceiveCount(1, request, length) &&
               Receive(length, request) && ReceiveCount(4, request, length) &&
               (direction != 0 || Receive(length, request));
    }
    return false;
  }

  bool Trickle(std::span<const std::uint8_t> bytes, std::chrono::milliseconds interval) const {
    // The pause comes before each byte, the first included: 10 bytes at 20 ms take at least 200
    // ms. all_of gives up at the first pause cut short or byte not sent.
    return std::all_of(bytes.begin(), bytes.end(),
                       [&](const std::uint8_t& byte) { return Pause(interval) && Send({&byte, 1}); });
  }
};

}  // namespace

std::vector<std::uint8_t> DoneAnswer() { return {0}; }

// One identification "ab" gives 00, 01 00, 02 00, 61 62: done, the count, the length, the text.
std::vector<std::uint8_t> ListAnswer(const std::vector<std::string>& identifications) {
  std::vector<std::uint8_t> answer = DoneAnswer();
  AppendLittleEndian(answer, identifications.size(), 2);
  for (const std::string& identification : identifications) {
    AppendLittleEndian(answer, identification.size(), 2);
    answer.insert(answer.end(), identification.begin(), identification.end());
  }
  return answer;
}

// No sense and two bytes of data give 00, 00, 02 00 00 00 and the two bytes. The sense length has
// a single byte, so it holds at most 255.
std::vector<std::uint8_t> ExchangeAnswer(std::span<const std::uint8_t> sense,
                                         std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> answer = DoneAnswer();
  AppendLittleEndian(answer, sense.size(), 1);
  answer.insert(answer.end(), sense.begin(), sense.end());
  AppendLittleEndian(answer, data.size(), 4);
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

ScriptedTokenSocket::ScriptedTokenSocket(SocketOwner owner) {
  socket_path_ = (directory_.path() / "token.sock").string();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that a zero from the cleared address still ends the path.
  RequireSystemCall(socket_path_.size() < sizeof address.sun_path, "socket path length");
  std::copy(socket_path_.begin(), socket_path_.end(), address.sun_path);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  RequireSystemCall(listener >= 0, "socket");
  if (owner == SocketOwner::kAnotherUser) {
    ListenAsAnotherUser(directory_.path(), listener, address);
  } else {
    RequireSystemCall(BindAndListen(listener, address), "bind and listen");
  }
  // Started last: the socket already listens, so a client can connect as soon as the constructor
  // returns.
  server_.Start(listener, [this](int connection, int stop) {
    Converse(connection, stop);
  });
}

void ScriptedTokenSocket::Expect(TokenStep step) {
  std::lock_guard guard(lock_);
  script_.push_back(std::move(step));
}

std::vector<std::vector<std::uint8_t>> ScriptedTokenSocket::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

bool ScriptedTokenSocket::AwaitRequests(std::size_t count, std::chrono::milliseconds wait) const {
  std::unique_lock guard(lock_);
  return request_taken_.wait_for(guard, wait, [&] { return requests_.size() >= count; });
}

void ScriptedTokenSocket::Converse(int connection, int stop) {
  TokenPeer peer(connection, stop);
  for (;;) {
    std::vector<std::uint8_t> request;
    if (!peer.Receive(1, request)) return;
    // The step is taken on the opcode alone, so an unscripted request fails at once instead of
    // waiting for a body of unknown framing.
    std::optional<TokenStep> step = TakeStep(request.front());
    if (!step || !peer.ReceiveRequestBody(request)) return;
    // Recorded before the response goes out, so a client that has its answer finds its request in
    // Requests().
    Record(request);
    bool sent = step->byte_interval.count() > 0 ? peer.Trickle(step->response, step->byte_interval)
                                                : peer.Send(step->response);
    if (!sent || step->afterwards == Afterwards::kHangUp) return;
    if (step->afterwards == Afterwards::kFallSilent) return peer.AwaitHangUp();
  }
}

std::optional<TokenStep> ScriptedTokenSocket::TakeStep(std::uint8_t opcode) {
  std::lock_guard guard(lock_);
  // A step that does not match stays at the front of the script.
  if (script_.empty() || static_cast<std::uint8_t>(script_.front().opcode) != opcode) {
    ADD_FAILURE() << "the token socket got an unscripted request with opcode " << int{opcode};
    return std::nullopt;
  }
  TokenStep step = std::move(script_.front());
  script_.pop_front();
  return step;
}

void ScriptedTokenSocket::Record(const std::vector<std::uint8_t>& request) {
  {
    std::lock_guard guard(lock_);
    requests_.push_back(request);
  }
  request_taken_.notify_all();
}

}  // namespace ovix::testing
