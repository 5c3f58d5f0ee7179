#include "log/log_file.h"

#include <functional>
#include <memory>
#include <string>

#include "log/private_directory.h"
#include "log/unique_descriptor.h"

namespace ovix {
namespace {

std::shared_ptr<const DayFile> OpenDayFile(const LogDirectory& directory, const std::string& name,
                                           PruningMark& pruning) {
  std::string path = directory.Path() + '/' + name;
  // Pruning and opening go through the same open directory, so both act on one place
  // even if a path is changed meanwhile.
  const UniqueDescriptor opened = OpenPrivateDirectory(directory);
  if (!opened) return nullptr;
  if (pruning.MoveTo(std::hash<std::string>{}(path))) PruneDayFiles(opened.get(), name);
  return DayFile::Open(opened.get(), name, std::move(path));
}

}  // namespace

void AppendLogLine(const LogDirectory& directory, const LogTime& time, std::string_view line, KeptDayFile& kept) {
  char room[kLogFileNameRoom];
  const std::string_view name = LogFileName(time, room);
  std::shared_ptr<const DayFile> file = kept.Get();
  if (!file || !file->StillAt(directory, name)) {
    file = OpenDayFile(directory, std::string(name), kept.pruning);
    kept.Keep(file);
  }
  if (file) file->Append(line);
}

}  // namespace ovix
