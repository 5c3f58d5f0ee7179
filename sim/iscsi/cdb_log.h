// The CDBs the target receives, one line each as they arrive: the token's disk number
// and the command's 16 bytes as hex. It counts what reached the token from outside the
// initiator, so that a command sent twice, by whatever layer, shows twice.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/descriptor.h"

namespace ovix::sim::iscsi {

class CdbLog {
 public:
  // Appends to `path`, created 0600 when missing; an empty path logs nothing. Throws
  // std::runtime_error with a one-line reason when the file cannot be opened.
  explicit CdbLog(const std::string& path);

  void Record(const std::string& disk, ByteView cdb);

 private:
  Descriptor file_;
};

}  // namespace ovix::sim::iscsi
