// Where the channel and the proxy connection send their trace records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ovix {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void TraceText(std::string_view label, std::string_view text) = 0;
  virtual void TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) = 0;
  virtual void TraceValue(std::string_view label, std::uint32_t value) = 0;
};

}  // namespace ovix
