// A proxy server on a free loopback port over a freshly provisioned token whose keys the
// tests know, spoken to by the library's own proxy client, so that what the server
// parses is exactly what the library sends.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "common/key_ids.h"
#include "crypto/sm4.h"
#include "log/trace_sink.h"
#include "proxy/proxy_client.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_server.h"
#include "state/state_store.h"
#include "support/temporary_directory.h"
#include "world/provisioning.h"

namespace ovix::sim::proxy {

class SilentTrace final : public TraceSink {
 public:
  void TraceText(std::string_view, std::string_view) override {}
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}
};

// A plain TCP connection to the server, for what the library's client never does.
class RawConnection {
 public:
  // From `source`, a loopback address of the test's choice, when given.
  explicit RawConnection(int port, const char* source = nullptr) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (source != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source, &local.sin_addr);
      EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << source;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() { close(socket_); }

  int socket() const { return socket_; }

  void Send(std::string_view bytes) {
    ASSERT_EQ(send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  struct Received {
    std::string bytes;
    bool closed = false;  // by the peer
  };
  // What arrives until `end` is among it (never, for an empty `end`), the peer closes,
  // or 5 s pass without a byte.
  Received Receive(std::string_view end = {}) {
    Received received;
    char buffer[65536];
    while (end.empty() || received.bytes.find(end) == std::string::npos) {
      pollfd ready{socket_, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) break;
      const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
      if (count <= 0) {
        received.closed = true;
        break;
      }
      received.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
  }

  // Sends `bytes` a byte at a time, `interval` apart, for as long as the peer takes them
  // and has nothing to say; then what it says until it closes.
  Received Trickle(std::string_view bytes, std::chrono::milliseconds interval) {
    for (char byte : bytes) {
      if (send(socket_, &byte, 1, MSG_NOSIGNAL) != 1) break;
      pollfd ready{socket_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(interval.count())) != 0) break;
    }
    return Receive();
  }

 private:
  int socket_;
};

class ProxyServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kDisk = "661234567890";
  static constexpr const char* kUnknownDisk = "110000000009";

  explicit ProxyServerTest(ProxyServerOptions options = {})
      : store_((directory_.path() / "state.db").string(), StateStore::Mode::kCreateIfMissing),
        token_(Provision(store_, Options())),
        server_(store_, "127.0.0.1", 0, options) {
    server_.Start();
    client_.SetAddress("127.0.0.1", server_.port(), "/proxy");
  }
  ~ProxyServerTest() override {
    client_.Disconnect();
    server_.Stop();
  }

  ProvisionOptions Options() {
    ProvisionOptions options;
    options.disk = kDisk;
    for (std::string_view key_id : kKeyIds) keys_[std::string(key_id)] = RandomKey();
    options.keys = keys_;
    return options;
  }

  const Key& KeyOf(std::string_view key_id) { return keys_.at(std::string(key_id)); }

  // The disk state through the library's client: 0 when the server answered.
  std::uint32_t QueryState() {
    std::string result;
    return QueryDiskState(client_, kDisk, result);
  }

  // The HTTP request the library would send for `body`, already upper-cased.
  std::string HttpRequest(std::string_view path, std::string_view body) const {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
           "\r\nContent-Type: text/html;charset=GBK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
  }

  testing::TemporaryDirectory directory_;
  std::map<std::string, Key> keys_;
  StateStore store_;
  ProvisionedToken token_;
  ProxyServer server_;
  SilentTrace trace_;
  ProxyClient client_{trace_};
};

}  // namespace ovix::sim::proxy
