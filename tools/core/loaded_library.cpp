#include "core/loaded_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <string_view>

namespace ovix::tool {
namespace {

// The build and the packages name the shared object's file after the library's file
// version: libovixbase.so.1.0.0.1.
std::string FileVersion(std::string_view path) {
  constexpr std::string_view kStem = "libovixbase.so.";
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (!name.starts_with(kStem)) return "";
  const std::string_view version = name.substr(kStem.size());
  const bool numbers = !version.empty() && version.find_first_not_of("0123456789.") == std::string_view::npos &&
                       version.front() != '.' && version.back() != '.' && version.find("..") == std::string_view::npos;
  return numbers ? std::string(version) : "";
}

}  // namespace

LoadedLibrary FindLoadedLibrary() {
  // Looked up by name, the export is the library's own definition, never a stub in ovix.
  void* export_address = dlsym(RTLD_DEFAULT, "OX_GetLastErr");
  Dl_info info{};
  if (export_address == nullptr || dladdr(export_address, &info) == 0 || info.dli_fname == nullptr) return {};
  const std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
  const std::string path = real != nullptr ? real.get() : info.dli_fname;
  return {path, FileVersion(path)};
}

}  // namespace ovix::tool
