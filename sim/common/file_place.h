// Where ovix-sim keeps a file of its own (the token socket, the state): a directory
// reached from `/` one component at a time, none of them a symbolic link, each of them
// one that nobody but the user and root can change. Then what the path names stays
// what was checked, for this process and for every client that follows the path later.
#pragma once

#include <stdexcept>
#include <string>

#include "common/descriptor.h"

namespace ovix::sim {

class PlaceRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FilePlace {
  Descriptor directory;  // O_PATH, for the *at calls
  std::string name;      // the last component of the path

  // The name through the checked descriptor, for calls that take nothing but a path.
  std::string PathThroughDirectory() const;
};

// Throws PlaceRefused with a one-line reason naming the directory at fault.
FilePlace OpenFilePlace(const std::string& path);

}  // namespace ovix::sim
