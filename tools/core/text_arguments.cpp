/*
 * Lets a text come from the command line, standard input or a file, with the same trimming and NUL
 * check for both kinds of input. The reading happens in callbacks while CLI11 parses, so text()
 * has its value only after the parse.
 */
#include "core/text_arguments.h"

#include "core/input_file.h"
#include "core/tool_error.h"

namespace ovix::tool {
namespace {

// A file's text as an argument's: what `echo` or an editor ends it with is not part of it.
std::string TextOf(std::string content, const std::string& what) {
  // The order takes a whole "\r\n" off; of "a\n\n" only the last newline goes.
  if (content.ends_with('\n')) content.pop_back();
  if (content.ends_with('\r')) content.pop_back();
  if (content.find('\0') != std::string::npos) {
    throw InputFileError(what + " holds a NUL byte, which no text for the library can carry");
  }
  return content;
}

}  // namespace

CLI::Option* ReadsStandardInput(CLI::Option* option) {
  const std::string reader = option->get_name();
  option->description(option->get_description() + " (- reads it from standard input)");
  return option->transform(
      [reader](std::string value) {
        return value == "-" ? TextOf(ReadInputFile("-", "standard input", reader), "standard input") : value;
      },
      "", "standard input");
}

// The callbacks hold the address of this object and of text_, so it must stay in place until the
// parse is done.
TextOrFile::TextOrFile(CLI::App& command, const std::string& name, const std::string& description)
    : argument_(ReadsStandardInput(command.add_option(name, text_, description))) {
  file_ = command.add_option_function<std::string>(
      "--file",
      [this](const std::string& path) {
        const std::string what = path == "-" ? "standard input" : path;
        text_ = TextOf(ReadInputFile(path, what, "--file"), what);
      },
      "read " + name + " from the file PATH instead (- for standard input)");
  file_->option_text("PATH");
  argument_->excludes(file_);
}

const std::string& TextOrFile::text() const {
  // Counting uses rather than testing text_ lets an empty argument through as a given text.
  if (argument_->count() + file_->count() == 0) {
    throw CommandLineError("give " + argument_->get_name() + " or --file PATH");
  }
  return text_;
}

}  // namespace ovix::tool
