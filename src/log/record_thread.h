// The id of the thread that writes a record, as the system numbers threads.
#pragma once

#include <sys/types.h>

namespace ovix {

// Asked of the system once per thread.
pid_t RecordThread();

// In the child of a fork, whose only thread is the one that forked but under an id of
// its own: the id that thread kept is forgotten.
void ForgetRecordThreadInChild();

}  // namespace ovix
