/*
 * Unused bytes of text_ stay zero, and Append leaves the last one alone, so c_str() is terminated
 * at every length.
 */
#include "core/pin.h"

#include <string.h>

#include <algorithm>

namespace ovix::tool {

Pin::Pin(Pin&& other) noexcept : size_(other.size_) {
  std::copy_n(other.text_, sizeof text_, text_);
  other.Wipe();
}

bool Pin::Append(char character) {
  if (size_ == kMaxLength) return false;
  text_[size_++] = character;
  return true;
}

void Pin::Wipe() {
  // Unlike memset, explicit_bzero is not optimised away.
  explicit_bzero(text_, sizeof text_);
  size_ = 0;
}

bool Pin::operator==(const Pin& other) const {
  return size_ == other.size_ && std::equal(text_, text_ + size_, other.text_);
}

}  // namespace ovix::tool
