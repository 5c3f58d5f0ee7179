// The token side of the simulator socket, answering from a script, so that the
// simulator transport can be shown every kind of reply without ovix-sim. It serves
// one connection at a time, which is all one open token needs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/server_peer.h"

#include "support/temporary_directory.h"

namespace ovix::testing {

enum class TokenOpcode : std::uint8_t { kList = 0x01, kOpen = 0x02, kExchange = 0x03 };

// What the token does once its response is out.
enum class Afterwards { kListen, kHangUp, kFallSilent };

// Who binds the socket and listens on it. A squatter is another user (nobody): clients
// see that user's credentials.
enum class SocketOwner { kThisProcess, kAnotherUser };

struct TokenStep {
  TokenOpcode opcode;                  // the request expected; any other fails the test
  std::vector<std::uint8_t> response;  // sent exactly as given
  Afterwards afterwards = Afterwards::kListen;
  std::chrono::milliseconds byte_interval{0};  // above zero: the response trickles out
};

// Responses as the token side encodes them.
std::vector<std::uint8_t> DoneAnswer();
std::vector<std::uint8_t> ListAnswer(const std::vector<std::string>& identifications);
std::vector<std::uint8_t> ExchangeAnswer(std::span<const std::uint8_t> sense,
                                         std::span<const std::uint8_t> data = {});

class ScriptedTokenSocket {
 public:
  // Listens in a fresh temporary directory and serves until destroyed. Only root can
  // listen as another user.
  explicit ScriptedTokenSocket(SocketOwner owner = SocketOwner::kThisProcess);
  ScriptedTokenSocket(const ScriptedTokenSocket&) = delete;
  ScriptedTokenSocket& operator=(const ScriptedTokenSocket&) = delete;

  const std::string& socket_path() const { return socket_path_; }

  void Expect(TokenStep step);
  // Every request taken so far, opcode first, in arrival order.
  std::vector<std::vector<std::uint8_t>> Requests() const;
  // True once `count` requests have been taken whole, false if not within `wait`.
  bool AwaitRequests(std::size_t count, std::chrono::milliseconds wait) const;

 private:
  void Converse(int connection, int stop);
  std::optional<TokenStep> TakeStep(std::uint8_t opcode);
  void Record(const std::vector<std::uint8_t>& request);

  TemporaryDirectory directory_;
  std::string socket_path_;
  mutable std::mutex lock_;
  mutable std::condition_variable request_taken_;
  std::deque<TokenStep> script_;
  std::vector<std::vector<std::uint8_t>> requests_;
  ConnectionServer server_;
};

}  // namespace ovix::testing
