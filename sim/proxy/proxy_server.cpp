#include "proxy/proxy_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "proxy/connection_sockets.h"
#include "proxy/proxy_faults.h"
#include "proxy/proxy_service.h"

namespace ovix::sim::proxy {
namespace {

using httplib::Server;

constexpr std::size_t kLargestBody = 1 << 20;
// The library keeps one connection for as long as it runs.
constexpr std::size_t kRequestsPerConnection = 1 << 30;
constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kTransferSeconds = 10;
constexpr char kReplyType[] = "text/html;charset=GBK";
constexpr char kFaultPath[] = "/_ovix-sim/fault";
constexpr char kClearPath[] = "/_ovix-sim/clear";

// Writes `body` and then fails, which makes httplib close the connection after it.
void ReplyThenClose(httplib::Response& response, int status, std::string body) {
  response.status = status;
  const std::size_t length = body.size();
  response.set_content_provider(length, kReplyType,
                                [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  sink.write(body.data() + offset, body.size() - offset);
                                  return false;
                                });
}

// httplib reads a body without a length until the connection ends, and skips through
// one of any length it is given; here neither is read at all. Control requests (PUT)
// read no body of their own accord, so they may come without a length.
Server::HandlerResponse RefuseUnboundedBody(const httplib::Request& request, httplib::Response& response) {
  const bool needs_length = request.method == "POST" || request.method == "PATCH" || request.method == "PRI";
  if (request.has_header("Transfer-Encoding") || (needs_length && !request.has_header("Content-Length"))) {
    ReplyThenClose(response, 411, "a request body needs its Content-Length\n");
  } else if (request.get_header_value<std::uint64_t>("Content-Length") > kLargestBody) {
    ReplyThenClose(response, 413, "a request body is at most 1 MiB\n");
  } else {
    return Server::HandlerResponse::Unhandled;
  }
  return Server::HandlerResponse::Handled;
}

std::optional<std::string_view> Parameter(const httplib::Request& request, const char* name) {
  const auto found = request.params.find(name);
  if (found == request.params.end()) return std::nullopt;
  return found->second;
}

// Only SO_REUSEADDR: httplib's own options would add SO_REUSEPORT, which lets a second
// server take the same port.
void ReuseAddress(socket_t socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

struct ProxyServer::State {
  explicit State(StateStore& store) : store(store) {}

  void AnswerPost(const httplib::Request& request, httplib::Response& response);
  void Control(const httplib::Request& request, httplib::Response& response);
  // False when the server stops first.
  bool WaitUnlessStopping(std::chrono::milliseconds delay);

  StateStore& store;
  Server server;
  int port = -1;
  ProxyFaults faults;
  std::thread listener;
  std::atomic<bool> listening_ended{false};
  std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
};

void ProxyServer::State::AnswerPost(const httplib::Request& request, httplib::Response& response) {
  const std::optional<Fault> fault = faults.Next();
  const auto faulted = [&fault](FaultKind kind) { return fault && fault->kind == kind; };
  if (faulted(FaultKind::kClose)) {
    ShutDownConnections(port, Peer{request.remote_addr, request.remote_port});
    // Nothing reaches the client after the shutdown; the failing content ends httplib's
    // side of the connection too.
    response.set_content_provider(1, kReplyType, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  // A server that stops answers nothing more; Stop() shuts the connection down.
  if (faulted(FaultKind::kSlow) && !WaitUnlessStopping(std::chrono::milliseconds(fault->value))) return;

  const std::string content_type = request.get_header_value("Content-Type");
  std::string reply = faulted(FaultKind::kError) ? RefuseRequest(content_type, request.body, fault->value)
                                                 : AnswerRequest(store, content_type, request.body);
  if (faulted(FaultKind::kNoMarker)) {
    // Closed after it, so that the library's reads end instead of waiting for more.
    ReplyThenClose(response, 200, WithoutEndMarker(std::move(reply)));
    return;
  }
  if (faulted(FaultKind::kOversized)) reply = PaddedTo(std::move(reply), fault->value);
  response.set_content(reply, kReplyType);
}

void ProxyServer::State::Control(const httplib::Request& request, httplib::Response& response) {
  if (request.path == kClearPath) {
    faults.Clear();
    response.status = 204;
    return;
  }
  if (request.path != kFaultPath) {
    response.status = 404;
    return;
  }
  const std::optional<std::string_view> kind = Parameter(request, "kind");
  const std::optional<FaultSetting> setting =
      kind ? ParseFaultSetting(*kind, Parameter(request, "count"), Parameter(request, "value"),
                                  Parameter(request, "skip")) : std::nullopt;
  if (!setting) {
    response.status = 400;
    response.set_content("kind is error, no-marker, slow, oversized or close; count, value and skip are decimal\n",
                         "text/plain");
    return;
  }
  faults.Set(*setting);
  response.status = 204;
}

bool ProxyServer::State::WaitUnlessStopping(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex);
  return !stopping_changed.wait_for(lock, delay, [this] { return stopping; });
}

ProxyServer::ProxyServer(StateStore& store, const std::string& host, int port)
    : state_(std::make_unique<State>(store)) {
  State& state = *state_;
  Server& server = state.server;
  server.set_socket_options(ReuseAddress);
  // httplib sends a reply's head and body apart; without this the body would wait for
  // the client's delayed acknowledgement of the head.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_read_timeout(kTransferSeconds);
  server.set_write_timeout(kTransferSeconds);
  server.set_payload_max_length(kLargestBody);
  server.set_pre_routing_handler(RefuseUnboundedBody);
  server.Post(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    state.AnswerPost(request, response);
  });
  server.Put(".*", [&state](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& read_body) {
    // A body, when announced, is read and dropped, so that the next request starts after it.
    if (request.has_header("Content-Length")) read_body([](const char*, std::size_t) { return true; });
    state.Control(request, response);
  });
  state.port = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (state.port < 0) throw std::runtime_error("the proxy cannot listen on " + host + ":" + std::to_string(port));
}

ProxyServer::~ProxyServer() { Stop(); }

void ProxyServer::Start() {
  State& state = *state_;
  state.listener = std::thread([&state] {
    state.server.listen_after_bind();
    state.listening_ended = true;
  });
  // httplib's stop() does nothing until the server runs: Stop() would never end.
  while (!state.server.is_running() && !state.listening_ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ProxyServer::Stop() {
  State& state = *state_;
  if (!state.listener.joinable()) return;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.stopping_changed.notify_all();
  state.server.stop();
  // Idle keep-alive connections would otherwise hold their threads until they time out.
  ShutDownConnections(state.port);
  state.listener.join();
}

int ProxyServer::port() const { return state_->port; }

}  // namespace ovix::sim::proxy
