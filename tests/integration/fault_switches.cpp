/*
 * Turns a fault setting into one request to the simulator and its answer into a bool. Token
 * switches travel as a packed binary request over a Unix stream socket, proxy switches as an HTTP
 * PUT to the loopback address. The public functions only build the request; SendTokenSwitch and
 * PutToProxy connect, send it whole and judge the answer through Socket. Each switch opens its own
 * connection and closes it on return, so nothing is shared between calls or with the library's
 * connections.
 */
#include "integration/fault_switches.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace ovix::integration {
namespace {

// A switch is answered at once; a simulator that takes longer has failed the test.
constexpr std::chrono::milliseconds kAnswerLimit{5000};

constexpr std::uint8_t kSetFault = 0x80;
constexpr std::uint8_t kClearFaults = 0x81;
constexpr std::uint8_t kResultDone = 0;

class Socket {
 public:
  // A failed socket() leaves a negative descriptor, which Connect turns into false and the
  // destructor skips.
  explicit Socket(int family) : descriptor_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (descriptor_ >= 0) close(descriptor_);
  }

  bool Connect(const sockaddr* address, socklen_t length) {
    return descriptor_ >= 0 && connect(descriptor_, address, length) == 0;
  }

  bool SendAll(const void* bytes, std::size_t length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
      if (!WaitFor(POLLOUT)) return false;
      // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
      // test process. MSG_DONTWAIT leaves the waiting to poll, where the limit applies; a partial
      // send goes round the loop again.
      ssize_t sent = send(descriptor_, next, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent <= 0) return false;
      next += sent;
      length -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Reads until `complete` holds for what arrived, or the peer closes.
  template <typename Complete>
  std::string ReceiveUntil(Complete complete) {
    std::string received;
    char buffer[512];
    // Completeness is tested before waiting, so a finished answer costs no further wait. A timeout
    // or an error also ends the loop and hands back what arrived, so the caller must judge the
    // text.
    while (!complete(received) && WaitFor(POLLIN)) {
      ssize_t count = recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (count <= 0) break;
      received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
  }

 private:
  // The limit holds for one wait, not for a whole exchange. A hang-up also makes poll return 1;
  // the send or recv that follows then finds it.
  bool WaitFor(short event) {
    pollfd entry{descriptor_, event, 0};
    return poll(&entry, 1, static_cast<int>(kAnswerLimit.count())) == 1;
  }

  int descriptor_;
};

// Low byte first: 0x6A84 with width 2 appends 84, then 6A.
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int width) {
  for (int index = 0; index < width; ++index) bytes.push_back(static_cast<std::uint8_t>(value >> 8 * index));
}

bool SendTokenSwitch(const std::filesystem::path& token_socket, const std::vector<std::uint8_t>& request) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = token_socket.string();
  // A path that fills sun_path exactly is refused too, which keeps a terminating zero from the
  // cleared address.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  Socket connection(AF_UNIX);
  if (!connection.Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address) ||
      !connection.SendAll(request.data(), request.size())) {
    return false;
  }
  const std::string answer = connection.ReceiveUntil([](const std::string& text) { return !text.empty(); });
  return answer.size() == 1 && static_cast<std::uint8_t>(answer[0]) == kResultDone;
}

bool PutToProxy(int proxy_port, const std::string& target) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(proxy_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Socket connection(AF_INET);
  const std::string request = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(proxy_port) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (!connection.Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address) ||
      !connection.SendAll(request.data(), request.size())) {
    return false;
  }
  const std::string head =
      connection.ReceiveUntil([](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; });
  return head.starts_with("HTTP/1.1 204 ");
}

}  // namespace

bool SetTokenFault(const std::filesystem::path& token_socket, const TokenFaultSetting& setting) {
  // The request is 16 bytes: opcode, kind, count, status, value, skip. This order differs from the
  // order of the struct's members, where count comes last.
  std::vector<std::uint8_t> request{kSetFault, static_cast<std::uint8_t>(setting.kind)};
  AppendLittleEndian(request, setting.count, 4);
  AppendLittleEndian(request, setting.status, 2);
  AppendLittleEndian(request, setting.value, 4);
  AppendLittleEndian(request, setting.skip, 4);
  return SendTokenSwitch(token_socket, request);
}

bool ClearTokenFaults(const std::filesystem::path& token_socket) {
  return SendTokenSwitch(token_socket, {kClearFaults});
}

bool SetProxyFault(int proxy_port, const ProxyFaultSetting& setting) {
  // The kind goes into the target unescaped, so it has to be a plain word.
  return PutToProxy(proxy_port, "/_ovix-sim/fault?kind=" + setting.kind + "&count=" + std::to_string(setting.count) +
                                    "&value=" + std::to_string(setting.value) +
                                    "&skip=" + std::to_string(setting.skip));
}

bool ClearProxyFaults(int proxy_port) { return PutToProxy(proxy_port, "/_ovix-sim/clear"); }

}  // namespace ovix::integration
