// Requests on the token socket, taken apart as their bytes arrive. The reader holds at
// most the one request it is reading; a request that breaks a limit leaves the stream out
// of step for good, so the reader stops there and takes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "common/bytes.h"
#include "token/command.h"

namespace ovix::sim::token {

inline constexpr std::size_t kMaxIdentificationLength = 255;
inline constexpr std::size_t kMaxBlockLength = 16;
inline constexpr std::size_t kMaxDataPhase = 65536;

struct ListRequest {
  bool operator==(const ListRequest&) const = default;
};
struct OpenRequest {
  std::string identification;
  bool operator==(const OpenRequest&) const = default;
};
struct ExchangeRequest {
  Direction direction = Direction::kToToken;
  Bytes block;
  Bytes data;                 // to the token
  std::uint32_t offered = 0;  // from the token: the buffer size
  bool operator==(const ExchangeRequest&) const = default;
};
// The fault switches are ovix-sim's own; the kind is checked where faults are kept.
struct SetFaultRequest {
  std::uint8_t kind = 0;
  std::uint32_t count = 0;
  std::uint16_t status = 0;
  std::uint32_t value = 0;
  std::uint32_t skip = 0;
  bool operator==(const SetFaultRequest&) const = default;
};
struct ClearFaultsRequest {
  bool operator==(const ClearFaultsRequest&) const = default;
};

using Request = std::variant<ListRequest, OpenRequest, ExchangeRequest, SetFaultRequest, ClearFaultsRequest>;

class FrameReader {
 public:
  // Takes bytes from the front of `bytes` up to the end of one request and returns how
  // many it took: none while a complete request waits for Take, none once broken.
  std::size_t Feed(ByteView bytes);

  bool complete() const { return progress_ == Progress::kComplete; }
  bool broken() const { return progress_ == Progress::kBroken; }
  // Part of a request has arrived (or all of it).
  bool started() const { return !frame_.empty(); }

  // The complete request; the reader goes on to the next one. Only when complete().
  Request Take();

 private:
  enum class Progress { kReading, kComplete, kBroken };

  void Settle();

  Bytes frame_;
  std::size_t missing_ = 1;
  Progress progress_ = Progress::kReading;
};

}  // namespace ovix::sim::token
