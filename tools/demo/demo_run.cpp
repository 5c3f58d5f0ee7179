#include "demo/demo_run.h"

#include <stdlib.h>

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

constexpr int kSimulatorSteps = 2;

std::string RandomPin() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string pin;
  for (int i = 0; i < 8; ++i) pin += static_cast<char>('0' + digit(source));
  return pin;
}

}  // namespace

Value RunDemo(const Settings& settings, const std::string& simulator_program) {
  const std::string program = FindSimulatorProgram(simulator_program);
  const auto start = std::chrono::steady_clock::now();
  Progress progress(kSimulatorSteps + InvoicingDay::kStepCount, settings.json);
  std::filesystem::path directory_path;
  std::string log_place;
  {
    // Declared in this order so that they go in the reverse one: the token closed, the
    // simulator stopped, the log sent back where it was, then the directory removed.
    PrivateDirectory directory(DemoBaseDirectory());
    directory_path = directory.path();
    const DemoLog log(directory.path());
    log_place = log.where();
    const std::string pin = RandomPin();
    std::optional<ServedSimulator> simulator;
    progress.Run("provision a token", [&] {
      Value report = Value::Object();
      report.Set("state", ProvisionToken(program, directory.path(), pin).string());
      return report;
    });
    progress.Run("start ovix-sim", [&] {
      simulator.emplace(program, directory.path());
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
  std::error_code error;
  if (std::filesystem::exists(directory_path, error) || error) throw ToolError("could not remove " + directory_path.string());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Value report = Value::Object();
  report.Set("outcome", "all " + std::to_string(progress.step_count()) + " steps passed")
      .Set("elapsed_ms", static_cast<std::int64_t>(elapsed.count()))
      .Set("log", log_place)
      .Set("cleanup", "ovix-sim stopped, " + directory_path.string() + " removed");
  if (settings.json) report.Set("steps", progress.steps());
  return report;
}

}  // namespace ovix::tool
