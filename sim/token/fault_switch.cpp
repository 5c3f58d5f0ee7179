/*
 * Keeps one fault behind a mutex and counts exchanges down, first those let through and then those
 * struck, so that connections on different threads share one tally.
 */
#include "token/fault_switch.h"

namespace ovix::sim::token {

bool FaultSwitch::Set(std::uint8_t kind, std::uint32_t count, std::uint16_t status, std::uint32_t value,
                      std::uint32_t skip) {
  if (kind < static_cast<std::uint8_t>(FaultKind::kRefuse) || kind > static_cast<std::uint8_t>(FaultKind::kShort)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  fault_ = Fault{static_cast<FaultKind>(kind), status, value};
  exchanges_left_ = count;
  exchanges_to_skip_ = skip;
  return true;
}

void FaultSwitch::Clear() {
  std::lock_guard lock(mutex_);
  exchanges_left_ = 0;
}

std::optional<Fault> FaultSwitch::TakeForExchange() {
  std::lock_guard lock(mutex_);
  if (exchanges_left_ == 0) return std::nullopt;
  // With skip 2 and count 1, the third exchange suffers the fault and the fourth passes.
  if (exchanges_to_skip_ > 0) {
    --exchanges_to_skip_;
    return std::nullopt;
  }
  --exchanges_left_;
  return fault_;
}

}  // namespace ovix::sim::token
