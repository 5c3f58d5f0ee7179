// The directories that each get a copy of every record: the user's and the program's,
// unless OVIX_LOG chooses otherwise. They are looked up for every record, so a host that
// changes its environment is followed at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

// A base directory that the user's environment or the system names, then the folders
// that the library adds below it. Only the folders are the library's to vouch for, so
// the two are kept apart (see private_directory.h).
struct LogDirectory {
  std::string base;
  std::vector<std::string> components;

  // The whole path, which tells one directory from another.
  std::string Path() const;

  // Whether `path` is Path() + '/' + `file`, found without building it.
  bool IsPathOf(std::string_view path, std::string_view file) const;

  bool operator==(const LogDirectory&) const = default;
};

// $XDG_STATE_HOME + _Ovixlog, else $HOME + .local/state/_Ovixlog; none without either.
// A relative XDG_STATE_HOME is no setting at all, as the XDG base directory rules say.
std::optional<LogDirectory> UserLogDirectory();

// <directory of the program> + LOG/_Ovix_log; none when the path has no directory or
// lies under /usr, where installed programs live (/usr/bin, /usr/local/bin, ...).
std::optional<LogDirectory> ProgramLogDirectory(std::string_view program_path);

// Where the records of the moment go, the first directory in the first place.
struct ChosenLogDirectories {
  std::optional<LogDirectory> directories[2];
  // A value of OVIX_LOG that was taken as unset, for the log to report; else null.
  const char* ignored_setting = nullptr;
};

// By $OVIX_LOG: unset or empty, the user's and the program's directory; "off", none;
// "user", the user's only; an absolute path, that directory itself; anything else is
// ignored, as if unset.
ChosenLogDirectories ChooseLogDirectories(std::string_view program_path);

}  // namespace ovix
