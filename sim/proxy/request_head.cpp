/*
 * Searches a growing buffer for the end of a request head, resuming where the last call stopped,
 * so `received` must keep its earlier bytes in place.
 */
#include "proxy/request_head.h"

#include <algorithm>

namespace ovix::sim::proxy {

HeadScanner::State HeadScanner::Scan(std::string_view received) {
  const std::size_t end = std::min(received.size(), limits_.bytes);
  while (scanned_ < end) {
    if (received[scanned_++] != '\n') continue;
    const std::string_view line = received.substr(line_start_, scanned_ - line_start_);
    // A blank line ends the head only after another line.
    if (lines_ > 0 && line == "\r\n") return State::kComplete;
    if (++lines_ > limits_.lines) return State::kTooLarge;
    line_start_ = scanned_;
  }
  return scanned_ == limits_.bytes ? State::kTooLarge : State::kIncomplete;
}

}  // namespace ovix::sim::proxy
