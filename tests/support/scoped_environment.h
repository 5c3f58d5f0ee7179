// Sets an environment variable for one test and puts back whatever was there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace ovix::testing {

class ScopedEnvironment {
 public:
  // A null value unsets the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { Set(saved_ ? saved_->c_str() : nullptr); }

 private:
  void Set(const char* value) { value != nullptr ? setenv(name_.c_str(), value, 1) : unsetenv(name_.c_str()); }

  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace ovix::testing
