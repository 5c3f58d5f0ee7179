// The demo's steps as they run: a progress line for each with its result under it, or,
// with --json, nothing until the end, when all of them go into the one report.
#pragma once

#include <functional>
#include <string>

#include "core/value.h"

namespace ovix::tool {

class Progress {
 public:
  Progress(int step_count, bool json) : step_count_(step_count), json_(json) {}

  // Runs the next step. Its failure becomes a ToolError that names the step, or an
  // Interrupted when an ending signal arrived meanwhile (a terminal's Ctrl-C stops the
  // simulator too, and the step fails for that reason).
  void Run(const std::string& title, const std::function<Value()>& step);

  int step_count() const { return step_count_; }
  const Value& steps() const { return steps_; }

 private:
  void Say(const std::string& text) const;

  int step_count_;
  bool json_;
  int started_ = 0;
  Value steps_ = Value::List();
};

}  // namespace ovix::tool
