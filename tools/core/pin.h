// A PIN in memory of its own, wiped when it goes and as soon as the library has it, so
// that no copy of it lingers for a core file to carry.
#pragma once

#include <cstddef>

namespace ovix::tool {

class Pin {
 public:
  // The longest PIN that the token takes.
  static constexpr std::size_t kMaxLength = 8;

  Pin() = default;
  ~Pin() { Wipe(); }
  // Takes the characters over and wipes them where they were.
  Pin(Pin&& other) noexcept;
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  Pin& operator=(Pin&&) = delete;

  // False, and the PIN as it was, when it is full already.
  bool Append(char character);
  void Wipe();

  const char* c_str() const { return text_; }
  bool empty() const { return size_ == 0; }
  bool operator==(const Pin& other) const;

 private:
  char text_[kMaxLength + 1] = {};
  std::size_t size_ = 0;
};

}  // namespace ovix::tool
