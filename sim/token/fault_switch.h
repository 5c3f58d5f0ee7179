// The token side's fault switches: one fault at a time, shared by every connection of a
// server and counted down by their exchanges.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace ovix::sim::token {

enum class FaultKind : std::uint8_t {
  kRefuse = 1,     // answer `status`, the command not run
  kDrop = 2,       // close, the command not run
  kDropAfter = 3,  // run the command, then close without answering
  kLate = 4,       // wait `value` milliseconds, then run and answer
  kLong = 5,       // a read's reply gets `value` bytes more
  kShort = 6,      // a read's reply loses `value` bytes
};

struct Fault {
  FaultKind kind = FaultKind::kRefuse;
  std::uint16_t status = 0;
  std::uint32_t value = 0;
};

class FaultSwitch {
 public:
  // Replaces the fault in force: the next `skip` exchanges pass, then `count` suffer it
  // (so a test can strike the middle of a long transfer); false, and nothing set, for a
  // kind that is none of the above.
  bool Set(std::uint8_t kind, std::uint32_t count, std::uint16_t status, std::uint32_t value,
           std::uint32_t skip = 0);
  void Clear();
  // The fault an exchange is to suffer, if any, counted against the fault's exchanges.
  std::optional<Fault> TakeForExchange();

 private:
  std::mutex mutex_;
  Fault fault_;
  std::uint32_t exchanges_left_ = 0;
  std::uint32_t exchanges_to_skip_ = 0;
};

}  // namespace ovix::sim::token
