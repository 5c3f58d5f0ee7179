/*
 * Keeps at most one injected fault and deals it out to requests, and reworks finished replies for
 * the faults that alter them. ParseFaultSetting checks the texts of a control request, Set stores
 * the outcome, and each call of Next uses up one skip or one strike. The mutex keeps the fault and
 * its two counters consistent between threads.
 */
#include "proxy/proxy_faults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "proxy/reply.h"

namespace ovix::sim::proxy {
namespace {

constexpr std::array<std::pair<std::string_view, FaultKind>, 5> kKindNames = {{
    {"error", FaultKind::kError},
    {"no-marker", FaultKind::kNoMarker},
    {"slow", FaultKind::kSlow},
    {"oversized", FaultKind::kOversized},
    {"close", FaultKind::kClose},
}};

// The whole text must be a number that fits 32 bits: "12" passes, while "", "12a", "-1" and
// "4294967296" give nullopt.
std::optional<std::uint32_t> DecimalNumber(std::string_view text) {
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<FaultSetting> ParseFaultSetting(std::string_view kind, std::optional<std::string_view> count,
                                              std::optional<std::string_view> value,
                                              std::optional<std::string_view> skip) {
  // kError only fills the member until the name is looked up; absent parameters keep the defaults
  // of FaultSetting.
  FaultSetting setting{Fault{FaultKind::kError}};
  const auto named =
      std::find_if(kKindNames.begin(), kKindNames.end(), [&](const auto& entry) { return entry.first == kind; });
  if (named == kKindNames.end()) return std::nullopt;
  setting.fault.kind = named->second;
  if (count) {
    std::optional<std::uint32_t> number = DecimalNumber(*count);
    if (!number) return std::nullopt;
    setting.count = *number;
  }
  if (value) {
    std::optional<std::uint32_t> number = DecimalNumber(*value);
    if (!number) return std::nullopt;
    setting.fault.value = *number;
  }
  if (skip) {
    std::optional<std::uint32_t> number = DecimalNumber(*skip);
    if (!number) return std::nullopt;
    setting.skip = *number;
  }
  // Only padding has an upper limit: 1048576 is accepted, 1048577 refused.
  if (setting.fault.kind == FaultKind::kOversized && setting.fault.value > kLongestPadding) return std::nullopt;
  return setting;
}

void ProxyFaults::Set(const FaultSetting& setting) {
  std::lock_guard lock(mutex_);
  fault_ = setting.fault;
  left_ = setting.count;
  to_skip_ = setting.skip;
}

// to_skip_ may keep its old number, since Next returns before reading it when no fault is set, and
// Set overwrites it.
void ProxyFaults::Clear() {
  std::lock_guard lock(mutex_);
  fault_.reset();
  left_ = 0;
}

// Skips are spent before strikes: with skip 1 and count 2, the first request passes, the next two
// get the fault, and later ones pass again.
std::optional<Fault> ProxyFaults::Next() {
  std::lock_guard lock(mutex_);
  if (!fault_ || left_ == 0) return std::nullopt;
  if (to_skip_ > 0) {
    --to_skip_;
    return std::nullopt;
  }
  --left_;
  return fault_;
}

std::string WithoutEndMarker(std::string reply) {
  if (reply.ends_with(kEndMarker)) reply.resize(reply.size() - kEndMarker.size());
  return reply;
}

// The spaces go before the last closing root tag, which must be present, so the end marker stays
// last. A reply of 300 bytes padded to 1000 gains 700 spaces; one already long enough is
// unchanged.
std::string PaddedTo(std::string reply, std::size_t size) {
  if (reply.size() < size) reply.insert(reply.rfind("</ROOT>"), size - reply.size(), ' ');
  return reply;
}

}  // namespace ovix::sim::proxy
