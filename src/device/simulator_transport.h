// Tokens simulated by ovix-sim, reached over its Unix socket.
#pragma once

#include <chrono>

#include "device/transport.h"

namespace ovix {

inline constexpr std::string_view kSimulatorPathPrefix = "sim:";

// The socket that OVIX_TOKEN_SIM names; empty when it names none.
std::string_view SimulatorSocketSetting();

// Path texts are "sim:<socket path>#<identification text>". List reads the socket
// path from OVIX_TOKEN_SIM. A socket that another user than root listens on is taken
// for no simulator at all: nothing is sent to it.
class SimulatorTransport final : public Transport {
 public:
  // A request and its reply not done within `reply_timeout` fail the exchange, as a
  // real token's command time-out would.
  explicit SimulatorTransport(std::chrono::milliseconds reply_timeout = std::chrono::minutes(10));

  bool List(std::vector<std::string>& paths) override;
  int Open(std::string_view path) override;
  bool Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) override;
  void Close(int descriptor) override;

 private:
  // Listing and opening take at most 10 s, or the reply time-out when that is shorter.
  std::chrono::milliseconds ControlWait() const;

  std::chrono::milliseconds reply_timeout_;
};

}  // namespace ovix
