// Reads the fields of a record in order. A field that is not all there fails the reader
// and every later field reads empty, so that a parser checks once, at the end.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "token/token_state.h"

namespace ovix::sim::token {

class FieldReader {
 public:
  explicit FieldReader(ByteView bytes) : bytes_(bytes) {}

  ByteView Take(std::size_t count) {
    if (failed_ || count > bytes_.size() - position_) {
      failed_ = true;
      return {};
    }
    ByteView field = bytes_.subspan(position_, count);
    position_ += count;
    return field;
  }
  std::uint64_t Number(std::size_t width) {
    ByteView field = Take(width);
    return failed_ ? 0 : ReadBigEndian(field, 0, width);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Number(1)); }

  std::size_t position() const { return position_; }
  ByteView Rest() const { return bytes_.subspan(position_); }
  bool ok() const { return !failed_; }
  // Every field was there and nothing follows them.
  bool EndsExactly() const { return ok() && position_ == bytes_.size(); }
  // Every field was there and only a cryptogram's padding follows them.
  bool EndsPadded() const { return ok() && IsPadding(Rest()); }

 private:
  ByteView bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace ovix::sim::token
