// Storage for a process-wide object that is built once and never torn down. The library
// lives in someone else's process: an atexit handler or a thread that outlives main may
// call in after static destructors have run, and must still find a whole object.
#pragma once

#include <utility>

namespace ovix {

template <typename Object>
class NeverDestroyed {
 public:
  template <typename... Arguments>
  constexpr explicit NeverDestroyed(Arguments&&... arguments) : object_(std::forward<Arguments>(arguments)...) {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // The member of a union is not destroyed unless this says so, and it does not.
  constexpr ~NeverDestroyed() {}

  Object& get() { return object_; }

 private:
  union {
    Object object_;
  };
};

}  // namespace ovix
