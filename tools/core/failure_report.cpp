/*
 * Builds the failure as an error object inside one JSON document and flushes it to the given
 * stream.
 */
#include "core/failure_report.h"

#include <ostream>

#include "core/value.h"

namespace ovix::tool {

void WriteJsonFailure(std::ostream& out, const std::string& command, const std::string& message, ExitStatus exit_status,
                      const std::optional<FailedCall>& call) {
  Value error = Value::Object();
  // The three fields taken from call are set to null rather than left out, so both kinds of
  // failure carry the same keys.
  error.Set("command", command)
      .Set("message", message)
      .Set("result", call ? Value(call->result) : Value::Null())
      .Set("last_error", call ? Value(call->last_error) : Value::Null())
      .Set("meaning", call ? Value(call->meaning) : Value::Null())
      .Set("exit_status", ExitCode(exit_status));
  Value document = Value::Object();
  document.Set("error", error);
  document.WriteJsonDocument(out);
  out.flush();
}

}  // namespace ovix::tool
