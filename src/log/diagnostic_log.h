// The library's dated trace of what it does with the token and the proxy.
#pragma once

#include "log/trace_sink.h"

namespace ovix {

class DiagnosticLog final : public TraceSink {
 public:
  void TraceText(std::string_view label, std::string_view text) override;
  void TraceHex(std::string_view label, std::span<const std::uint8_t> bytes) override;
  void TraceValue(std::string_view label, std::uint32_t value) override;
};

}  // namespace ovix
