// A running ovix-sim for tests that use the library only through its exports: a fresh
// state with one provisioned token, `serve` on a private socket and a free loopback
// port, the library pointed at both.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace ovix::integration {

struct ProvisionedType {
  int type = 0;
  int key_length_1 = 0;
  int key_length_2 = 0;
  int issued_length_1 = 0;
  int issued_length_2 = 0;
  std::string section_code;  // hex of key part 1
  std::string first_number;  // hex of key part 2
};

struct ProvisionedToken {
  std::string disk;
  std::string pin;
  std::vector<ProvisionedType> types;

  const ProvisionedType& Type(int number) const;
};

// One `ovix-sim serve`, with its iSCSI side when asked; stopped with SIGTERM when it goes.
class SimulatorProcess {
 public:
  SimulatorProcess(const std::filesystem::path& state, const std::filesystem::path& socket, bool serves_iscsi = false);
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;
  ~SimulatorProcess();

  int port() const { return port_; }
  int iscsi_port() const { return iscsi_port_; }
  // SIGTERM (or `signal`); the exit status, or -1 when it had to be killed.
  int Stop(int signal = SIGTERM);
  // SIGKILL, as a crash would end it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int iscsi_port_ = 0;
};

struct CommandOutcome {
  int exit_status;
  std::string output;  // stdout and stderr together
};
// Runs ovix-sim to its end.
CommandOutcome RunSimulator(const std::vector<std::string>& arguments);
std::size_t LineCount(const std::string& text);

// Runs `ovix-sim provision` and reads what it printed.
ProvisionedToken ProvisionToken(const std::filesystem::path& state, const std::string& pin);
ProvisionedToken ParseProvisionedToken(const std::string& json);

class SimWorld : public ::testing::Test {
 protected:
  static constexpr const char* kPin = "20261222";

  void SetUp() override;
  void TearDown() override;

  // OX_OpenApp for application 0 and the PIN check.
  void OpenToken();
  // A crash and a fresh start on the same state; the token must be opened again.
  void CrashAndRestart();

  std::filesystem::path state_path() const { return directory_.path() / "state.db"; }
  std::filesystem::path token_socket() const { return directory_.path() / "token.sock"; }

  ovix::testing::TemporaryDirectory directory_;
  ProvisionedToken token_;
  std::unique_ptr<SimulatorProcess> simulator_;
};

// The library's last status as its eight hex digits.
std::string LastError();

}  // namespace ovix::integration
