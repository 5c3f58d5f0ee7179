// A file descriptor, closed with its owner.
#pragma once

namespace ovix::sim {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void Reset();

 private:
  int descriptor_ = -1;
};

}  // namespace ovix::sim
