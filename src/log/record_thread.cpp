#include "log/record_thread.h"

#include <unistd.h>

namespace ovix {
namespace {

// No thread has id 0.
constinit thread_local pid_t known_thread = 0;

}  // namespace

pid_t RecordThread() {
  if (known_thread == 0) known_thread = gettid();
  return known_thread;
}

void ForgetRecordThreadInChild() { known_thread = 0; }

}  // namespace ovix
