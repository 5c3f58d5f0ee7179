/*
 * Numbers and runs the demo's steps, printing a label before each and its outcome after it.
 * Results are also collected in steps_ for the JSON report, while Say prints nothing in that mode.
 */
#include "demo/progress.h"

#include <iostream>
#include <sstream>

#include "core/tool_error.h"
#include "demo/signal_watch.h"

namespace ovix::tool {

void Progress::Run(const std::string& title, const std::function<Value()>& step) {
  ThrowIfInterrupted();
  const int number = ++started_;
  const std::string label = "[" + std::to_string(number) + "/" + std::to_string(step_count_) + "] " + title;
  Say(label + " ... ");
  Value result;
  try {
    result = step();
  } catch (const std::exception& error) {
    Say(ReceivedSignal() != 0 ? "interrupted\n" : "failed\n");
    // A signal takes precedence over the step's own error, which may only be its consequence.
    ThrowIfInterrupted();
    const auto* tool_error = dynamic_cast<const ToolError*>(&error);
    if (tool_error == nullptr) throw ToolError(label + ": " + error.what());
    // Adding the label makes a new error, so the exit status and call are carried over from the
    // old one.
    throw ToolError(label + ": " + error.what(), tool_error->exit_status(), tool_error->call());
  }
  std::ostringstream lines;
  result.WriteLines(lines, LocaleLineCharset());
  std::istringstream split(lines.str());
  std::string shown = "ok\n";
  for (std::string line; std::getline(split, line);) shown += "      " + line + "\n";
  Say(shown);
  Value record = Value::Object();
  record.Set("step", number).Set("title", title).Set("result", result);
  steps_.Append(record);
}

void Progress::Say(const std::string& text) const {
  if (!json_) std::cout << text << std::flush;
}

}  // namespace ovix::tool
