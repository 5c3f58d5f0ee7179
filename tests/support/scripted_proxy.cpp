#include "support/scripted_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "proxy/proxy_client.h"

namespace ovix::testing {
namespace {

void Require(bool done, const char* what) {
  if (!done) throw std::system_error(errno, std::generic_category(), what);
}

bool Broken(ssize_t result) { return result < 0 && errno != EAGAIN && errno != EINTR; }

// One end of a connection as the server thread sees it. Every wait also watches the
// stop signal, so that the destructor never waits on a client or a pause.
class Peer {
 public:
  Peer(int descriptor, int stop) : descriptor_(descriptor), stop_(stop) {}

  bool WaitFor(short events) const {
    std::array<pollfd, 2> entries{{{descriptor_, events, 0}, {stop_, POLLIN, 0}}};
    while (poll(entries.data(), entries.size(), -1) < 0) {
      if (errno != EINTR) return false;
    }
    return entries[1].revents == 0;
  }

  bool Pause(std::chrono::milliseconds interval) const {
    pollfd stop{stop_, POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(interval.count())) == 0;
  }

  // Bytes that arrive behind a request's end marker wait in `pending` for the next one.
  bool ReceiveRequest(std::string& pending, std::string& request) const {
    std::size_t end;
    while ((end = pending.find(kEndMarker)) == std::string::npos) {
      if (!ReceiveSome(pending)) return false;
    }
    end += kEndMarker.size();
    request = pending.substr(0, end);
    pending.erase(0, end);
    return true;
  }

  bool SendPieces(const std::vector<std::string>& pieces, std::chrono::milliseconds pause) const {
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      if ((index > 0 && !Pause(pause)) || !Send(pieces[index])) return false;
    }
    return true;
  }

  void AwaitHangUp() const {
    std::string ignored;
    while (ReceiveSome(ignored)) ignored.clear();
  }

 private:
  bool ReceiveSome(std::string& into) const {
    std::array<char, 4096> scratch;
    for (;;) {
      if (!WaitFor(POLLIN)) return false;
      ssize_t received = recv(descriptor_, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (received == 0 || Broken(received)) return false;
      if (received > 0) {
        into.append(scratch.data(), static_cast<std::size_t>(received));
        return true;
      }
    }
  }

  bool Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      if (!WaitFor(POLLOUT)) return false;
      ssize_t sent = send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (Broken(sent)) return false;
      if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  int descriptor_;
  int stop_;
};

}  // namespace

std::string HttpReply(std::string_view xml, std::string_view status) {
  std::string reply = "HTTP/1.1 ";
  reply.append(status).append("\r\nContent-Type: text/html;charset=GBK\r\n\r\n");
  return reply.append(xml).append(kEndMarker);
}

std::vector<std::string> Pieces(std::string_view text, std::size_t count) {
  std::vector<std::string> pieces;
  for (std::size_t index = 0; index < count; ++index) {
    std::size_t begin = text.size() * index / count;
    std::size_t end = text.size() * (index + 1) / count;
    pieces.emplace_back(text.substr(begin, end - begin));
  }
  return pieces;
}

ProxyReply NormalReply(std::string_view xml) { return {{HttpReply(xml)}}; }

ProxyReply NoAnswer(ProxyReply::Then then) { return {{}, {}, then}; }

std::string_view BodyOf(std::string_view request) {
  std::size_t head_end = request.find("\r\n\r\n");
  return head_end == std::string_view::npos ? std::string_view{} : request.substr(head_end + 4);
}

ScriptedProxy::ScriptedProxy() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  Require(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
  Require(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  Require(listen(listener_, 4) == 0, "listen");
  port_ = ntohs(address.sin_port);
  stop_ = eventfd(0, EFD_CLOEXEC);
  Require(stop_ >= 0, "eventfd");
  server_ = std::thread(&ScriptedProxy::Serve, this);
}

ScriptedProxy::~ScriptedProxy() {
  eventfd_write(stop_, 1);
  server_.join();
  ::close(stop_);
  ::close(listener_);
}

void ScriptedProxy::Expect(ProxyReply reply) {
  std::lock_guard guard(lock_);
  script_.push_back(std::move(reply));
}

std::vector<std::string> ScriptedProxy::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

int ScriptedProxy::connection_count() const {
  std::lock_guard guard(lock_);
  return connection_count_;
}

void ScriptedProxy::Serve() {
  for (Peer listener(listener_, stop_); listener.WaitFor(POLLIN);) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    CountConnection();
    Converse(connection);
    ::close(connection);
  }
}

void ScriptedProxy::Converse(int connection) {
  Peer peer(connection, stop_);
  std::string pending;
  for (std::string request; peer.ReceiveRequest(pending, request);) {
    Record(request);
    ProxyReply reply = TakeReply();
    if (!peer.SendPieces(reply.pieces, reply.pause) || reply.then == ProxyReply::Then::kHangUp) return;
    if (reply.then == ProxyReply::Then::kFallSilent) return peer.AwaitHangUp();
  }
}

ProxyReply ScriptedProxy::TakeReply() {
  std::lock_guard guard(lock_);
  if (script_.empty()) {
    ADD_FAILURE() << "the proxy got an unscripted request";
    return NoAnswer(ProxyReply::Then::kHangUp);
  }
  ProxyReply reply = std::move(script_.front());
  script_.pop_front();
  return reply;
}

void ScriptedProxy::Record(std::string request) {
  std::lock_guard guard(lock_);
  requests_.push_back(std::move(request));
}

void ScriptedProxy::CountConnection() {
  std::lock_guard guard(lock_);
  ++connection_count_;
}

}  // namespace ovix::testing
