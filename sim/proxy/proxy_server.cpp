#include "proxy/proxy_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <optional>

#include "common/accept_loop.h"
#include "common/connection_threads.h"
#include "common/tcp_listener.h"
#include "proxy/client_connection.h"
#include "proxy/proxy_faults.h"
#include "proxy/proxy_service.h"
#include "common/descriptor.h"

namespace ovix::sim::proxy {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargestBody = 1 << 20;
// Only in the Keep-Alive header: the library keeps one connection for as long as it runs.
constexpr std::size_t kRequestsPerConnection = 1 << 30;
constexpr char kReplyType[] = "text/html;charset=GBK";
constexpr char kFaultPath[] = "/_ovix-sim/fault";
constexpr char kClearPath[] = "/_ovix-sim/clear";

// httplib's reading of a request and writing of its reply, on a connection of ours.
// httplib takes a server without a listening socket for one that stops, and writes no
// reply content from a provider; it is shown ours, which it never uses otherwise.
class RequestProcessor : public httplib::Server {
 public:
  explicit RequestProcessor(const Descriptor& listener) { svr_sock_ = listener.get(); }
  ~RequestProcessor() override { svr_sock_ = INVALID_SOCKET; }

  using httplib::Server::process_request;
};

// A reply of the server's own, for a request that never reached httplib.
std::string ClosingReply(std::string_view status, std::string_view text) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text);
}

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
httplib::Server::HandlerResponse RefuseUnboundedBody(const httplib::Request& request, httplib::Response& response) {
  const bool needs_length = request.method == "POST" || request.method == "PATCH" || request.method == "PRI";
  if (request.has_header("Transfer-Encoding") || (needs_length && !request.has_header("Content-Length"))) {
    ReplyThenClose(response, 411, "a request body needs its Content-Length\n");
  } else if (request.get_header_value<std::uint64_t>("Content-Length") > kLargestBody) {
    ReplyThenClose(response, 413, "a request body is at most 1 MiB\n");
  } else {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  return httplib::Server::HandlerResponse::Handled;
}

std::optional<std::string_view> Parameter(const httplib::Request& request, const char* name) {
  const auto found = request.params.find(name);
  if (found == request.params.end()) return std::nullopt;
  return found->second;
}

}  // namespace

struct ProxyServer::State {
  State(StateStore& store, Descriptor listener, ProxyServerOptions options)
      : store(store),
        options(options),
        listener(std::move(listener)),
        processor(this->listener),
        port(LocalEndpoint(this->listener.get()).value_or(Peer{}).port),
        acceptor("the proxy"),
        connections(options.connections) {}

  // Each accepted connection is served on a thread of its own.
  void Take(int accepted);
  void Serve(ClientConnection& connection);
  // The next request's head into connection.received(); false when the connection ends.
  bool AwaitHead(ClientConnection& connection);
  void AnswerPost(const httplib::Request& request, httplib::Response& response);
  void Control(const httplib::Request& request, httplib::Response& response);
  // False when the server stops first.
  bool WaitUnlessStopping(std::chrono::milliseconds delay);

  StateStore& store;
  ProxyServerOptions options;
  Descriptor listener;
  RequestProcessor processor;
  int port;
  ProxyFaults faults;
  Acceptor acceptor;
  ConnectionTable connections;
  // Only the acceptor starts and joins them while it runs.
  ConnectionThreads threads;
  std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
};

void ProxyServer::State::Take(int accepted) {
  Descriptor socket(accepted);
  threads.JoinFinished();
  const std::optional<Peer> peer = RemoteEndpoint(socket.get());
  const std::optional<ConnectionTable::Id> id = peer ? connections.Admit(socket.get(), *peer) : std::nullopt;
  if (!id) return;
  // httplib writes a reply's head and body apart; without this the body would wait for
  // the client's delayed acknowledgement of the head.
  int yes = 1;
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Made here, so that the table forgets it even when no thread takes it.
  auto connection = std::make_unique<ClientConnection>(std::move(socket), *peer, acceptor.stop_signal(), connections,
                                                       *id, options.request_time_limit);
  threads.Start([this, connection = std::move(connection)] { Serve(*connection); });
}

void ProxyServer::State::Serve(ClientConnection& connection) {
  try {
    while (AwaitHead(connection)) {
      bool closed = false;
      connection.SetAnswering(true);
      const bool answered = processor.process_request(connection, false, closed, nullptr);
      connection.SetAnswering(false);
      // A body that did not come is answered by httplib, and then the connection ends.
      if (!answered || closed || connection.failed()) return;
    }
  } catch (const std::exception&) {
    // Out of memory at worst: the connection ends, the server goes on.
  }
}

// A head that has begun must be complete within the request's time, and so must its
// body after it.
bool ProxyServer::State::AwaitHead(ClientConnection& connection) {
  HeadScanner head(options.head);
  Clock::time_point deadline = Clock::now() + options.idle_time_limit;
  bool begun = false;
  for (;;) {
    if (!begun && !connection.received().empty()) {
      begun = true;
      deadline = Clock::now() + options.request_time_limit;
      connection.SetReadDeadline(deadline);
    }
    switch (head.Scan(connection.received())) {
      case HeadScanner::State::kComplete:
        return true;
      case HeadScanner::State::kTooLarge:
        connection.SendIfRoom(ClosingReply("431 Request Header Fields Too Large", "the request head is too large\n"));
        return false;
      case HeadScanner::State::kIncomplete:
        break;
    }
    if (!connection.ReceiveMore(deadline)) {
      if (begun && Clock::now() >= deadline) {
        connection.SendIfRoom(ClosingReply("408 Request Timeout", "the request came too slowly\n"));
      }
      return false;
    }
  }
}

void ProxyServer::State::AnswerPost(const httplib::Request& request, httplib::Response& response) {
  const std::optional<Fault> fault = faults.Next();
  const auto faulted = [&fault](FaultKind kind) { return fault && fault->kind == kind; };
  if (faulted(FaultKind::kClose)) {
    connections.ShutDown(Peer{request.remote_addr, request.remote_port});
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

ProxyServer::ProxyServer(StateStore& store, const std::string& host, int port, ProxyServerOptions options)
    : state_(std::make_unique<State>(store, ListenOnTcp("the proxy", host, port), options)) {
  State& state = *state_;
  RequestProcessor& processor = state.processor;
  processor.set_keep_alive_max_count(kRequestsPerConnection);
  processor.set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(options.idle_time_limit).count());
  processor.set_payload_max_length(kLargestBody);
  processor.set_pre_routing_handler(RefuseUnboundedBody);
  processor.Post(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    state.AnswerPost(request, response);
  });
  processor.Put(".*", [&state](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& read_body) {
    // A body, when announced, is read and dropped, so that the next request starts after it.
    if (request.has_header("Content-Length")) read_body([](const char*, std::size_t) { return true; });
    state.Control(request, response);
  });
}

ProxyServer::~ProxyServer() { Stop(); }

void ProxyServer::Start() {
  State& state = *state_;
  state.acceptor.Start(state.listener.get(), [&state](int accepted) { state.Take(accepted); });
}

void ProxyServer::Stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return;
    state.stopping = true;
  }
  state.stopping_changed.notify_all();
  state.acceptor.Stop();
  state.listener.Reset();
  state.threads.JoinAll();
}

int ProxyServer::port() const { return state_->port; }

}  // namespace ovix::sim::proxy
