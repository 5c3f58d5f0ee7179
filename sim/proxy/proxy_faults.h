// Faults switched on from outside for the next proxy requests, and what they do to a
// reply (sim/README.md, "Fault injection").
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::sim::proxy {

enum class FaultKind : std::uint8_t {
  kError,      // answer the error number `value` without doing the request
  kNoMarker,   // answer without the end marker
  kSlow,       // wait `value` milliseconds before answering
  kOversized,  // pad the reply to `value` bytes
  kClose,      // close the connection without answering
};

struct Fault {
  FaultKind kind;
  std::uint32_t value = 0;
};

// The most an oversized reply is padded to: well past what the library reads.
inline constexpr std::uint32_t kLongestPadding = 1 << 20;

// A fault from the control request's parameters: kind, and count, value and skip as
// decimal numbers (count 1, value and skip 0 when absent). Nothing when any is wrong.
struct FaultSetting {
  Fault fault;
  std::uint32_t count = 1;
  std::uint32_t skip = 0;  // requests that pass before the fault strikes
};
std::optional<FaultSetting> ParseFaultSetting(std::string_view kind, std::optional<std::string_view> count,
                                              std::optional<std::string_view> value,
                                              std::optional<std::string_view> skip = std::nullopt);

class ProxyFaults {
 public:
  // Replaces any fault set before.
  void Set(const FaultSetting& setting);
  void Clear();
  // The fault for the request at hand, counted off.
  std::optional<Fault> Next();

 private:
  std::mutex mutex_;
  std::optional<Fault> fault_;
  std::uint32_t left_ = 0;
  std::uint32_t to_skip_ = 0;
};

// The reply without its end marker.
std::string WithoutEndMarker(std::string reply);
// The reply padded with spaces inside its root element to `size` bytes.
std::string PaddedTo(std::string reply, std::size_t size);

}  // namespace ovix::sim::proxy
