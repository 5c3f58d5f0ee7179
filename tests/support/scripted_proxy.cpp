/*
 * Plays the proxy on a loopback socket: each connection is counted, then Converse reads one
 * request after another, records it, takes the next scripted reply and sends it in pieces. The
 * test's thread queues replies and reads the records while the server's callback consumes and adds
 * them, so one mutex guards the script, the requests and the count. Replies must be queued before
 * the client call that needs them.
 */
#include "support/scripted_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "proxy/proxy_client.h"
#include "support/server_peer.h"

namespace ovix::testing {
namespace {

// The proxy's view of a connection: requests end with the end marker.
class ProxyPeer : public ServerPeer {
 public:
  using ServerPeer::ServerPeer;

  // Bytes that arrive behind a request's end marker wait in `pending` for the next one.
  bool ReceiveRequest(std::string& pending, std::string& request) const {
    std::size_t end;
    // The marker may arrive split over two receives, so the whole of `pending` is searched again
    // each time. If the connection ends first, the unfinished request is dropped.
    while ((end = pending.find(kEndMarker)) == std::string::npos) {
      std::array<std::uint8_t, 4096> scratch;
      std::size_t received = ReceiveSome(scratch);
      if (received == 0) return false;
      pending.append(reinterpret_cast<const char*>(scratch.data()), received);
    }
    end += kEndMarker.size();
    request = pending.substr(0, end);
    pending.erase(0, end);
    return true;
  }

  bool SendPieces(const std::vector<std::string>& pieces, std::chrono::milliseconds pause) const {
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      // The pause comes only between pieces, and a failed pause or send ends the conversation. An
      // empty list succeeds at once, which is how NoAnswer sends nothing.
      if ((index > 0 && !Pause(pause)) || !Send(std::string_view(pieces[index]))) return false;
    }
    return true;
  }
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
    // Each piece begins where the one before ended, so nothing is lost to rounding: 10 bytes in 3
    // pieces are cut at 0, 3, 6 and 10.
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
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  RequireSystemCall(listener >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  RequireSystemCall(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
  // The address was bound with port 0, which lets the system pick a free port; this call fetches
  // the one it chose.
  RequireSystemCall(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  RequireSystemCall(listen(listener, 4) == 0, "listen");
  port_ = ntohs(address.sin_port);
  // Started last, once the port is known and the socket listens. The callback uses this object's
  // members, and `server_` is declared after them so that it is destroyed first.
  server_.Start(listener, [this](int connection, int stop) {
    CountConnection();
    Converse(connection, stop);
  });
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

void ScriptedProxy::Converse(int connection, int stop) {
  ProxyPeer peer(connection, stop);
  std::string pending;
  for (std::string request; peer.ReceiveRequest(pending, request);) {
    Record(request);
    // The lock is released before anything is sent, so a pause between pieces does not hold up a
    // test that calls Expect or requests().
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
