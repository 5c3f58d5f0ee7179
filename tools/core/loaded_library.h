// Which libovixbase this process runs: the file that the dynamic linker loaded for the
// library's exports, which need not be the one ovix was built with.
#pragma once

#include <string>

namespace ovix::tool {

struct LoadedLibrary {
  std::string path;     // the file itself, links resolved
  std::string version;  // its file version, "1.0.0.1"; empty when its name carries none
};

LoadedLibrary FindLoadedLibrary();

}  // namespace ovix::tool
