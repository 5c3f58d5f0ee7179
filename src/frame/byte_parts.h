// Bytes that arrive in parts of unknown number, such as a long read's. Each part is kept
// as it came, so that holding more never moves what is held: the bytes stay at their
// size while they come in, and the form the caller wants is written once, where it wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovix {

class ByteParts {
 public:
  void Append(std::span<const std::uint8_t> part);

  // Append, as something to hand to whatever delivers the parts.
  auto Receiver() {
    return [this](std::span<const std::uint8_t> part) { Append(part); };
  }

  std::size_t size() const { return size_; }

  // The hex digits of all parts in order and a NUL, written from `text` on, which has
  // room for 2 * size() + 1 characters.
  void WriteHexText(char* text) const;

  // The same digits in a text of their own.
  std::string HexText() const;

  // The bytes up to the first zero byte as characters and a NUL, written from `text` on,
  // which has room for size() + 1 characters.
  void WriteTextToFirstZero(char* text) const;

 private:
  std::vector<std::vector<std::uint8_t>> parts_;
  std::size_t size_ = 0;
};

}  // namespace ovix
