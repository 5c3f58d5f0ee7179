// The texts that commands take: on the command line, or from standard input for "-", and
// for secrets and scanned codes from a file with --file PATH, so that none of them needs
// to show in the process list.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace ovix::tool {

// An option or argument whose value "-" is replaced by standard input, its last line end
// dropped; the library takes texts as C strings, so a NUL in it is an InputFileError.
CLI::Option* ReadsStandardInput(CLI::Option* option);

// The text of `command`'s argument `name`, or of --file PATH instead: exactly one of them.
class TextOrFile {
 public:
  TextOrFile(CLI::App& command, const std::string& name, const std::string& description);
  TextOrFile(const TextOrFile&) = delete;
  TextOrFile& operator=(const TextOrFile&) = delete;

  // A CommandLineError when neither was given.
  const std::string& text() const;

 private:
  std::string text_;
  CLI::Option* argument_;
  CLI::Option* file_;
};

}  // namespace ovix::tool
