#include "log/log_file.h"

#include <functional>
#include <memory>
#include <string>

#include "log/private_directory.h"
#include "log/unique_descriptor.h"

namespace ovix {
namespace {

std::shared_ptr<const DayFile> OpenDayFile(const LogDirectory& directory, const std::string& name,
                                           std::string path, PruningMark& pruning) {
  // Pruning and opening go through the same open directory, so both act on one place
  // even if a path is changed meanwhile.
  const UniqueDescriptor opened = OpenPrivateDirectory(directory);
  if (!opened) return nullptr;
  if (pruning.MoveTo(std::hash<std::string>{}(path))) PruneDayFiles(opened.get(), name);
  return DayFile::Open(opened.get(), name, std::move(path));
}

}  // namespace

void AppendLogLine(const LogDirectory& directory, const LogTime& time, std::string_view line, KeptDayFile& kept) {
  const std::string name = LogFileName(time);
  std::string path = directory.Path() + '/' + name;
  std::shared_ptr<const DayFile> file = kept.Get();
  if (!file || !file->StillAt(path)) {
    file = OpenDayFile(directory, name, std::move(path), kept.pruning);
    kept.Keep(file);
  }
  if (file) file->Append(line);
}

}  // namespace ovix
