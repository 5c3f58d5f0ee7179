// Make-out records: a commented one to begin from, in the form `ovix issue` reads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "core/closed_at_end.h"
#include "core/command.h"
#include "core/tool_error.h"
#include "invoicing/record_template.h"

namespace ovix::tool {
namespace {

struct TemplateOptions {
  int type = 0;
  std::string output;
};

// Written only where nothing was, so that no record a client had is lost.
void WriteNewFile(const std::string& path, const std::string& text) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0 && errno == EEXIST) throw CommandLineError(path + " exists already: give --output a new file");
  if (file < 0) throw ToolError("cannot create " + path + ": " + std::strerror(errno));
  const ClosedAtEnd closed(file);
  if (write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

void AddRecordCommands(CLI::App& app, const Settings& settings) {
  CLI::App* record = AddCommand(app, "record", "make-out records for ovix issue", "ovix record template --type 4");
  record->require_subcommand(1);

  auto options = std::make_shared<TemplateOptions>();
  CLI::App* make = AddCommand(*record, "template",
                              "write a commented make-out record of a type, valid as it is, naming the fields a client "
                              "fills in",
                              "ovix record template --type 4 --output record.hex\n"
                              "  ovix record template --type 4 | ovix issue --type 4 -");
  make->add_option("--type", options->type, "the invoice type number")->required()->check(CLI::Range(0, 255));
  make->add_option("--output", options->output, "write it to PATH, a new file, instead of standard output")
      ->option_text("PATH");
  OnRun(make, settings, [&settings, options] {
    const std::string text = RecordTemplate(options->type, "BUYER", "SELLER");
    Value report = Value::Object();
    report.Set("type", options->type);
    if (!options->output.empty()) {
      WriteNewFile(options->output, text);
      return report.Set("output", options->output);
    }
    // The record itself is what a script or a person reads here; JSON carries it whole.
    if (settings.json) return report.Set("record", text);
    std::cout << text;
    return Value::Object();
  });
}

}  // namespace ovix::tool
