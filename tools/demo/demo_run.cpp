/*
 * Runs the demo from finding the simulator program to the final report. An inner block owns the
 * directory, log setting, simulator and invoicing day, and its end cleans them up, also when a
 * step throws. Two steps run here, provisioning and starting the simulator, and InvoicingDay adds
 * its own to the same Progress. The report is built after the block, so it can speak of a cleanup
 * that has already happened.
 */
#include "demo/demo_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>

#include "core/tool_error.h"
#include "demo/demo_log.h"
#include "demo/invoicing_day.h"
#include "demo/private_directory.h"
#include "demo/progress.h"
#include "demo/simulator.h"
#include "ovixbase.h"

namespace ovix::tool {
namespace {

// Must equal the number of progress.Run calls in RunDemo: with the day's 11 steps it makes the 13
// that the labels count up to.
constexpr int kSimulatorSteps = 2;

// Eight decimal digits, built as text so that leading zeros stay.
std::string RandomPin() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string pin;
  for (int i = 0; i < 8; ++i) pin += static_cast<char>('0' + digit(source));
  return pin;
}

// For the commands that a kept state is looked at with: ovix --pin-file DIR/pin.
void WritePinFile(const std::filesystem::path& path, const std::string& pin) {
  // O_EXCL makes an existing file an error, so nothing already there is overwritten; the mode lets
  // only the user read the PIN.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string line = pin + "\n";
  const bool written = file >= 0 && write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (file >= 0) close(file);
  if (!written) throw ToolError("cannot write " + path.string());
}

}  // namespace

Value RunDemo(const Settings& settings, const std::string& simulator_program, const std::string& kept_directory) {
  const std::string program = FindSimulatorProgram(simulator_program);
  const auto start = std::chrono::steady_clock::now();
  Progress progress(kSimulatorSteps + InvoicingDay::kStepCount, settings.json);
  // Copies that outlive the block, since the report needs the path and the log's place after their
  // owners are gone.
  std::filesystem::path directory_path;
  std::string log_place;
  {
    // Declared in this order so that they go in the reverse one: the token closed, the
    // simulator stopped, the log sent back where it was, then the directory removed.
    PrivateDirectory directory(DemoBaseDirectory(), kept_directory);
    directory_path = directory.path();
    const DemoLog log(directory.path(), directory.kept());
    log_place = log.where();
    const std::string pin = RandomPin();
    if (directory.kept()) WritePinFile(directory.path() / "pin", pin);
    // Empty until its step runs; declared out here so that the simulator outlives the step's
    // lambda and serves the whole day.
    std::optional<ServedSimulator> simulator;
    progress.Run("provision a token", [&] {
      Value report = Value::Object();
      report.Set("state", ProvisionToken(program, directory.path(), pin).string());
      return report;
    });
    progress.Run("start ovix-sim", [&] {
      simulator.emplace(program, directory.path());
      // The token socket and the proxy's port are known only once the simulator is up, and both
      // must be set before the day opens the token.
      setenv("OVIX_TOKEN_SIM", simulator->token_socket().c_str(), 1);
      char host[] = "127.0.0.1";
      char path[] = "/";
      OX_SetAddr(host, simulator->proxy_port(), path);
      Value report = Value::Object();
      report.Set("token_socket", simulator->token_socket()).Set("proxy", "127.0.0.1:" + std::to_string(simulator->proxy_port()));
      return report;
    });
    InvoicingDay day(settings, directory.path(), pin);
    day.Walk(progress);
  }
  const bool kept = !kept_directory.empty();
  std::error_code error;
  // PrivateDirectory's destructor swallows its errors, so a failed removal is noticed here. An
  // error from exists counts as a failure too, because the directory's absence is then not shown.
  if (!kept && (std::filesystem::exists(directory_path, error) || error)) {
    throw ToolError("could not remove " + directory_path.string());
  }
  // Taken after the block, so the time includes the cleanup.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Value report = Value::Object();
  report.Set("outcome", "all " + std::to_string(progress.step_count()) + " steps passed")
      .Set("elapsed_ms", static_cast<std::int64_t>(elapsed.count()))
      .Set("log", log_place)
      .Set("cleanup", "ovix-sim stopped, " + directory_path.string() +
                          (kept ? " kept: its state, records and logs" : " removed"));
  if (kept) report.Set("kept", directory_path.string()).Set("pin_file", (directory_path / "pin").string());
  if (settings.json) report.Set("steps", progress.steps());
  return report;
}

}  // namespace ovix::tool
