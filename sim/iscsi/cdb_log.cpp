#include "iscsi/cdb_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ovix::sim::iscsi {

CdbLog::CdbLog(const std::string& path) {
  if (path.empty()) return;
  file_ = Descriptor(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file_.valid()) throw std::runtime_error("the CDB log " + path + ": " + std::system_category().message(errno));
}

void CdbLog::Record(const std::string& disk, ByteView cdb) {
  if (!file_.valid()) return;
  // One write of an O_APPEND file: the lines of connections running at once never mix.
  std::string line = disk + ' ' + ToHex(cdb) + '\n';
  ssize_t written = write(file_.get(), line.data(), line.size());
  static_cast<void>(written);
}

}  // namespace ovix::sim::iscsi
