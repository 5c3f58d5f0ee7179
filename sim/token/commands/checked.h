// What a step of a command yields: its value, or the status word that refuses the command.
#pragma once

#include <optional>
#include <utility>

#include "token/command.h"

namespace ovix::sim::token {

template <typename Value>
class Checked {
 public:
  Checked(Value value) : value_(std::move(value)) {}
  Checked(StatusWord refusal) : refusal_(refusal) {}

  explicit operator bool() const { return value_.has_value(); }
  Value& operator*() { return *value_; }
  const Value& operator*() const { return *value_; }
  Value* operator->() { return &*value_; }
  const Value* operator->() const { return &*value_; }

  Answer Refusal() const { return Answer::Refuse(refusal_); }

 private:
  std::optional<Value> value_;
  StatusWord refusal_ = kDone;
};

}  // namespace ovix::sim::token
