#include "device/simulator_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <concepts>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "frame/deadline.h"

namespace ovix {
namespace {

enum class Opcode : std::uint8_t { kList = 0x01, kOpen = 0x02, kExchange = 0x03 };

constexpr std::uint8_t kDone = 0;
constexpr std::chrono::milliseconds kConnectWait{2000};
// Listing and opening run no command: a simulator that takes longer is not answering.
constexpr std::chrono::milliseconds kControlWait{10000};
// Discovery keeps no more tokens than the channel does, and a real identification text
// (vendor, product, revision and disk number) is far shorter than this.
constexpr std::size_t kMaxListedTokens = 16;
constexpr std::size_t kMaxIdentificationLength = 255;

struct SimulatorPath {
  std::string_view socket;
  std::string_view identification;
};

std::optional<SimulatorPath> ParsePath(std::string_view path) {
  if (!path.starts_with(kSimulatorPathPrefix)) return std::nullopt;
  path.remove_prefix(kSimulatorPathPrefix.size());
  std::size_t mark = path.find('#');
  if (mark == std::string_view::npos) return std::nullopt;
  return SimulatorPath{path.substr(0, mark), path.substr(mark + 1)};
}

// Closes the connection unless it is handed on.
class Connection {
 public:
  explicit Connection(int descriptor) : descriptor_(descriptor) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  int descriptor() const { return descriptor_; }
  int Release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Anyone who can write to the socket's directory can listen there, and whoever listens
// would be handed the PIN: only a simulator of the user's own, or root's, is a token.
bool PeerIsTrusted(int descriptor) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         (peer.uid == geteuid() || peer.uid == 0);
}

// A name that does not fit sun_path is refused: cut short, it would name another socket.
// A listener whose backlog is full keeps a client waiting in connect; the send time-out
// is what bounds that wait for a Unix socket, and a retry after a signal waits only for
// what is left. (Every send here is non-blocking, so the option touches nothing else.)
int Connect(std::string_view socket_path, const Deadline& deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path ||
      socket_path.find('\0') != std::string_view::npos) {
    return -1;
  }
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  Connection connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.descriptor() < 0) return -1;
  for (;;) {
    int left = deadline.MillisecondsLeft();
    if (left == 0) return -1;
    timeval wait{left / 1000, left % 1000 * 1000};
    if (setsockopt(connection.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) return -1;
    if (connect(connection.descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return PeerIsTrusted(connection.descriptor()) ? connection.Release() : -1;
    }
    if (errno != EINTR) return -1;
  }
}

void Advance(std::span<iovec>& parts, std::size_t count) {
  while (!parts.empty() && count >= parts.front().iov_len) {
    count -= parts.front().iov_len;
    parts = parts.subspan(1);
  }
  if (count > 0) {
    parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + count;
    parts.front().iov_len -= count;
  }
}

// The data goes out from the caller's buffer behind the header, never copied. Sends are
// bounded too: a simulator that stops reading must not hold the caller forever.
bool SendAll(int descriptor, std::span<const std::uint8_t> header, std::span<const std::uint8_t> data,
             const Deadline& deadline) {
  std::array<iovec, 2> storage{{{const_cast<std::uint8_t*>(header.data()), header.size()},
                                {const_cast<std::uint8_t*>(data.data()), data.size()}}};
  std::span<iovec> parts(storage);
  while (!parts.empty()) {
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    ssize_t sent = sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      Advance(parts, static_cast<std::size_t>(sent));
    } else if (!ReadyForRetry(errno, descriptor, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

class Request {
 public:
  explicit Request(Opcode opcode) : bytes_{static_cast<std::uint8_t>(opcode)} {}

  template <std::unsigned_integral Integer>
  void AppendInteger(Integer value) {
    for (std::size_t index = 0; index < sizeof(Integer); ++index) {
      bytes_.push_back(static_cast<std::uint8_t>(value >> 8 * index));
    }
  }
  void AppendBytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void AppendText(std::string_view text) {
    AppendInteger(static_cast<std::uint16_t>(text.size()));
    AppendBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads one response against the deadline of its request, so a peer that trickles bytes
// cannot stretch the wait.
class ReplyReader {
 public:
  ReplyReader(int descriptor, const Deadline& deadline) : descriptor_(descriptor), deadline_(deadline) {}

  bool Read(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
      ssize_t received = recv(descriptor_, bytes.data(), bytes.size(), MSG_DONTWAIT);
      if (received > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(received));
      } else if (received == 0 || !ReadyForRetry(errno, descriptor_, POLLIN, deadline_)) {
        return false;
      }
    }
    return true;
  }

  bool Skip(std::size_t count) {
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
      std::size_t part = std::min(count, scratch.size());
      if (!Read(std::span(scratch).first(part))) return false;
      count -= part;
    }
    return true;
  }

  template <std::unsigned_integral Integer>
  bool ReadInteger(Integer& value) {
    std::array<std::uint8_t, sizeof(Integer)> bytes;
    if (!Read(bytes)) return false;
    value = 0;
    for (std::size_t index = bytes.size(); index-- > 0;) {
      value = static_cast<Integer>(value << 8 | bytes[index]);
    }
    return true;
  }

  // A text longer than `max_length` is passed over and leaves `text` empty.
  bool ReadBoundedText(std::string& text, std::size_t max_length) {
    std::uint16_t length = 0;
    if (!ReadInteger(length)) return false;
    if (length > max_length) {
      text.clear();
      return Skip(length);
    }
    text.resize(length);
    return Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
  }

  bool ReadDone() {
    std::uint8_t result = 0;
    return ReadInteger(result) && result == kDone;
  }

 private:
  int descriptor_;
  Deadline deadline_;
};

enum class Outcome { kDone, kRefused, kOutOfStep };

Outcome ReadExchangeReply(ReplyReader& in, const ExchangeRequest& request, ExchangeReply& reply) {
  std::uint8_t result = 0;
  if (!in.ReadInteger(result)) return Outcome::kOutOfStep;
  // A refused request ends its response at the result byte, so the stream is still in step.
  if (result != kDone) return Outcome::kRefused;
  std::uint8_t sense_length = 0;
  std::uint32_t delivered = 0;
  if (!in.ReadInteger(sense_length) || sense_length > kMaxSenseLength ||
      !in.Read(std::span(reply.sense).first(sense_length)) || !in.ReadInteger(delivered)) {
    return Outcome::kOutOfStep;
  }
  reply.sense_length = sense_length;
  reply.transferred = 0;
  if (request.direction == Direction::kToToken) return Outcome::kDone;
  reply.transferred = delivered;
  bool read = delivered <= request.incoming.size() ? in.Read(request.incoming.first(delivered))
                                                   : in.Skip(delivered);
  return read ? Outcome::kDone : Outcome::kOutOfStep;
}

// Once a request or its reply is broken off, nothing later on the stream can be
// trusted to line up; shutting it down makes every later exchange fail at once.
bool AbandonStream(int descriptor) {
  shutdown(descriptor, SHUT_RDWR);
  return false;
}

}  // namespace

SimulatorTransport::SimulatorTransport(std::chrono::milliseconds reply_timeout)
    : reply_timeout_(reply_timeout) {}

std::chrono::milliseconds SimulatorTransport::ControlWait() const { return std::min(reply_timeout_, kControlWait); }

std::string_view SimulatorSocketSetting() {
  // Not from the caller's environment when the host runs with raised privileges.
  const char* variable = secure_getenv("OVIX_TOKEN_SIM");
  return variable != nullptr ? variable : "";
}

bool SimulatorTransport::List(std::vector<std::string>& paths) {
  std::string_view socket_path = SimulatorSocketSetting();
  // Open splits a path at its first '#', so such a socket could not be named.
  if (socket_path.empty() || socket_path.find('#') != std::string_view::npos) return false;
  Connection connection(Connect(socket_path, Deadline(kConnectWait)));
  Deadline deadline(ControlWait());
  if (connection.descriptor() < 0 ||
      !SendAll(connection.descriptor(), Request(Opcode::kList).bytes(), {}, deadline)) {
    return false;
  }
  ReplyReader in(connection.descriptor(), deadline);
  std::uint16_t count = 0;
  if (!in.ReadDone() || !in.ReadInteger(count)) return false;
  // What follows the entries kept is never read: the connection ends here.
  std::vector<std::string> found;
  for (std::size_t entry = 0; entry < std::min<std::size_t>(count, kMaxListedTokens); ++entry) {
    std::string identification;
    if (!in.ReadBoundedText(identification, kMaxIdentificationLength)) return false;
    if (identification.empty()) continue;
    found.push_back(std::string(kSimulatorPathPrefix).append(socket_path) + '#' + identification);
  }
  paths.insert(paths.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

int SimulatorTransport::Open(std::string_view path) {
  std::optional<SimulatorPath> target = ParsePath(path);
  if (!target || target->identification.size() > std::numeric_limits<std::uint16_t>::max()) return -1;
  Connection connection(Connect(target->socket, Deadline(kConnectWait)));
  if (connection.descriptor() < 0) return -1;
  Request request(Opcode::kOpen);
  request.AppendText(target->identification);
  Deadline deadline(ControlWait());
  if (!SendAll(connection.descriptor(), request.bytes(), {}, deadline)) return -1;
  ReplyReader in(connection.descriptor(), deadline);
  return in.ReadDone() ? connection.Release() : -1;
}

bool SimulatorTransport::Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) {
  bool to_token = request.direction == Direction::kToToken;
  std::span<const std::uint8_t> outgoing = to_token ? request.outgoing : std::span<const std::uint8_t>();
  std::size_t data_length = to_token ? request.outgoing.size() : request.incoming.size();
  if (request.block.size() > kMaxBlockLength || data_length > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  Request header(Opcode::kExchange);
  header.AppendInteger(static_cast<std::uint8_t>(request.direction));
  header.AppendInteger(static_cast<std::uint8_t>(request.block.size()));
  header.AppendBytes(request.block);
  header.AppendInteger(static_cast<std::uint32_t>(data_length));
  // One deadline for the request and its reply, like a real token's command time-out,
  // and never past the end of the call.
  const Deadline deadline = std::min(request.deadline, Deadline(reply_timeout_));
  if (!SendAll(descriptor, header.bytes(), outgoing, deadline)) return AbandonStream(descriptor);
  // The simulated token works on the request while its records are written.
  if (request.announce) request.announce();
  ReplyReader in(descriptor, deadline);
  switch (ReadExchangeReply(in, request, reply)) {
    case Outcome::kDone:
      return true;
    case Outcome::kRefused:
      return false;
    case Outcome::kOutOfStep:
      break;
  }
  return AbandonStream(descriptor);
}

void SimulatorTransport::Close(int descriptor) { ::close(descriptor); }

}  // namespace ovix
