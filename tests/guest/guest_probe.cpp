// Runs inside the QEMU guest that tests/guest/run-guest-test boots, against emulated
// disks that refuse every vendor command with CHECK CONDITION, ASC 0x20 ASCQ 0x00; the
// host throttles the token's disk, so that each of its reads and writes takes a while.
// `signals` runs against ovix-sim's iSCSI LUN as well, over a network the guest delays.
// Each finding is printed to the serial console as "probe: ok ..." or "probe: FAIL ...";
// the exit status is 1 when any finding failed.
//
//   guest_probe discovery PATH   the token paths discovered are exactly PATH
//   guest_probe drive NODE       the token opens at NODE; data in, data out and no data
//                                each reach the disk and come back refused
//   guest_probe denied           without access to the node nothing opens and the last
//                                error keeps its value
//   guest_probe replug NODE      the open token is unplugged and plugged in again by the
//                                host, which waits for the "ready-for-..." lines
//   guest_probe signals NODE     blocks written and read back through the transport while
//                                SIGALRM keeps interrupting the waits, to handlers with
//                                and without SA_RESTART: each exchange works and reaches
//                                the disk exactly once
#include <signal.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/linux_sg_transport.h"
#include "library.h"
#include "ovixbase.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kRefusedByDisk = "092000";
constexpr std::string_view kUntouched = "00";
constexpr std::string_view kExchangeFailed = "090003";
constexpr std::string_view kTokenVendor = "OVIXDV";
const fs::path kGenericClass = "/sys/class/scsi_generic";

bool every_finding_held = true;

void Say(const std::string& line) {
  std::printf("probe: %s\n", line.c_str());
  std::fflush(stdout);
}

void Report(bool holds, const std::string& finding) {
  Say((holds ? "ok " : "FAIL ") + finding);
  every_finding_held = every_finding_held && holds;
}

std::string LastError() {
  char text[16] = {};
  OX_GetLastErr(text);
  return text;
}

void ExpectFailure(const std::string& call_name, const std::function<int()>& call,
                   std::string_view expected_error) {
  int result = call();
  std::string error = LastError();
  Report(result == -1 && error == expected_error,
         call_name + " gave " + std::to_string(result) + " " + error + ", expected -1 " +
             std::string(expected_error));
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : " ") + text;
  return "[" + joined + "]";
}

// The generic nodes this process holds open: which disk the library chose, seen from
// outside the library.
void ExpectHeldNodes(const std::vector<std::string>& expected) {
  std::vector<std::string> held;
  for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = fs::read_symlink(descriptor.path(), error).string();
    if (!error && target.starts_with("/dev/sg")) held.push_back(target);
  }
  Report(held == expected, "holds " + Joined(held) + ", expected " + Joined(expected));
}

// Bounded, so that a device that never leaves or never comes back fails the run
// instead of stalling it.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 300; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

std::string TokenNodeInSysfs() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kGenericClass, error)) {
    std::string vendor;
    std::ifstream(entry.path() / "device" / "vendor") >> vendor;
    if (vendor == kTokenVendor) return "/dev/" + entry.path().filename().string();
  }
  return {};
}

int OpenApp() {
  char reply[513];
  return OX_OpenApp(0, reply);
}

int GetClock() {
  char clock[15];
  return OX_GetClock(clock);
}

// No export lists the paths, so this one check calls the library's own discovery.
void Discovery(const std::string& expected_path) {
  std::vector<std::string> paths;
  bool listed = ovix::Device().EnumerateTokens(paths);
  Report(listed && paths == std::vector{expected_path},
         "discovered " + Joined(paths) + ", expected [" + expected_path + "]");
}

void Drive(const std::string& node) {
  Report(LastError() == kUntouched, "a fresh process starts with last error " + LastError());
  ExpectFailure("OX_OpenApp", OpenApp, kRefusedByDisk);
  ExpectHeldNodes({node});
  // OX_DisconnectProxy clears the last error without reaching the token, so each
  // status below was set by the call that precedes it.
  OX_DisconnectProxy();
  ExpectFailure("OX_GetClock (data from the token)", GetClock, kRefusedByDisk);
  OX_DisconnectProxy();
  ExpectFailure("OX_CheckPIN (data to the token)", [] { return OX_CheckPIN("1234"); },
                kRefusedByDisk);
  OX_DisconnectProxy();
  ExpectFailure("OX_CloseApp (no data)", OX_CloseApp, kRefusedByDisk);
}

void Denied() {
  ExpectFailure("OX_OpenApp without access to the node", OpenApp, kUntouched);
  ExpectHeldNodes({});
}

void Replug(const std::string& node) {
  ExpectFailure("OX_OpenApp", OpenApp, kRefusedByDisk);
  ExpectHeldNodes({node});

  Say("ready-for-unplug");
  fs::path entry = kGenericClass / fs::path(node).filename();
  bool gone = WaitUntil([&] { return !fs::exists(entry); });
  Report(gone, node + " left sysfs");
  if (!gone) return;
  OX_DisconnectProxy();
  ExpectFailure("OX_GetClock on the unplugged token", GetClock, kExchangeFailed);
  // Not finding the token leaves the last error as the call before set it.
  ExpectFailure("OX_OpenApp with the token unplugged", OpenApp, kExchangeFailed);

  Say("ready-for-plug");
  std::string plugged_node;
  bool back = WaitUntil([&] { return !(plugged_node = TokenNodeInSysfs()).empty(); });
  Report(back, "the token came back as " + plugged_node);
  if (!back) return;
  ExpectFailure("OX_OpenApp on the token plugged in again", OpenApp, kRefusedByDisk);
  ExpectHeldNodes({plugged_node});
}

constexpr std::size_t kBlockLength = 512;
constexpr std::uint8_t kRead16 = 0x88;
constexpr std::uint8_t kWrite16 = 0x8a;
constexpr int kExchangesPerCase = 20;
// Clear of the partition table, which the kernel reads at boot.
constexpr std::uint64_t kFirstSignalBlock = 64;

// How SIGALRM reaches the probe while its exchanges wait; a period of zero means no
// timer and no handler.
struct SignalCase {
  std::chrono::milliseconds period;
  int flags;
};

// The shorter period is below a command's time on the throttled disk, so that nearly
// every wait is interrupted, some more than once.
constexpr SignalCase kSignalCases[] = {
    {0ms, 0}, {250ms, SA_RESTART}, {250ms, 0}, {70ms, SA_RESTART}, {70ms, 0},
};

// A handler may touch only lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> signals_arrived = 0;

void CountSignal(int) { signals_arrived.fetch_add(1, std::memory_order_relaxed); }

std::string Described(const SignalCase& signals) {
  if (signals.period == 0ms) return "no signals";
  return "SIGALRM every " + std::to_string(signals.period.count()) + " ms, " +
         (signals.flags & SA_RESTART ? "SA_RESTART" : "no SA_RESTART");
}

// A period of zero stops the timer.
void SetTimer(std::chrono::milliseconds period) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  timeval interval{seconds.count(), std::chrono::microseconds(period - seconds).count()};
  itimerval timer{interval, interval};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// Every command the SCSI layer dispatched to the disk, whoever sent it: the disk's own
// count of what reached it, which a resubmitted command cannot hide from.
unsigned long DispatchedCommands(const std::string& node) {
  std::string text;
  std::ifstream(kGenericClass / fs::path(node).filename() / "device" / "iorequest_cnt") >> text;
  return std::strtoul(text.c_str(), nullptr, 16);
}

std::array<std::uint8_t, 16> BlockCommand(std::uint8_t operation, std::uint64_t block) {
  std::array<std::uint8_t, 16> command{operation};
  for (int byte = 0; byte < 8; ++byte) {
    command[2 + byte] = static_cast<std::uint8_t>(block >> (56 - 8 * byte));
  }
  command[13] = 1;  // blocks to transfer
  return command;
}

void RunSignalCase(const std::string& node, const SignalCase& signals, std::uint64_t first_block) {
  ovix::LinuxSgTransport transport;
  int descriptor = transport.Open(node);
  int worked = 0;
  int interrupted = 0;
  // Worked: no sense and the whole block moved.
  auto exchange = [&](const ovix::ExchangeRequest& request) {
    int signals_before = signals_arrived;
    ovix::ExchangeReply reply;
    bool ok = transport.Exchange(descriptor, request, reply) && reply.sense_length == 0 &&
              reply.transferred == kBlockLength;
    interrupted += signals_arrived != signals_before;
    return ok;
  };

  struct sigaction counting {};
  struct sigaction previous {};
  counting.sa_handler = CountSignal;
  counting.sa_flags = signals.flags;
  if (signals.period != 0ms) sigaction(SIGALRM, &counting, &previous);
  signals_arrived = 0;
  unsigned long commands_before = DispatchedCommands(node);
  SetTimer(signals.period);
  for (std::uint64_t block = first_block; block < first_block + kExchangesPerCase / 2; ++block) {
    std::array<std::uint8_t, kBlockLength> written;
    std::array<std::uint8_t, kBlockLength> read{};
    for (std::size_t i = 0; i < written.size(); ++i) {
      written[i] = static_cast<std::uint8_t>(block + i);
    }
    std::array<std::uint8_t, 16> write_command = BlockCommand(kWrite16, block);
    std::array<std::uint8_t, 16> read_command = BlockCommand(kRead16, block);
    worked += exchange({.block = write_command, .direction = ovix::Direction::kToToken,
                        .outgoing = written, .incoming = {}});
    worked += exchange({.block = read_command, .direction = ovix::Direction::kFromToken,
                        .outgoing = {}, .incoming = read}) &&
              read == written;
  }
  SetTimer(0ms);
  if (signals.period != 0ms) sigaction(SIGALRM, &previous, nullptr);
  unsigned long commands = DispatchedCommands(node) - commands_before;
  transport.Close(descriptor);

  // Without a signal in any wait the case would show nothing.
  bool waits_interrupted = signals.period == 0ms || interrupted > 0;
  Report(worked == kExchangesPerCase && commands == kExchangesPerCase && waits_interrupted,
         Described(signals) + ": " + std::to_string(signals_arrived) + " signals, during " +
             std::to_string(interrupted) + " of " + std::to_string(kExchangesPerCase) +
             " exchanges; " + std::to_string(worked) + " worked; the disk saw " +
             std::to_string(commands) + " commands");
}

void Signals(const std::string& node) {
  std::uint64_t first_block = kFirstSignalBlock;
  for (const SignalCase& signals : kSignalCases) {
    RunSignalCase(node, signals, first_block);
    first_block += kExchangesPerCase / 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments == std::vector<std::string>{"denied"}) {
    Denied();
  } else if (arguments.size() == 2 && arguments[0] == "discovery") {
    Discovery(arguments[1]);
  } else if (arguments.size() == 2 && arguments[0] == "drive") {
    Drive(arguments[1]);
  } else if (arguments.size() == 2 && arguments[0] == "replug") {
    Replug(arguments[1]);
  } else if (arguments.size() == 2 && arguments[0] == "signals") {
    Signals(arguments[1]);
  } else {
    std::fprintf(stderr,
                 "usage: guest_probe discovery PATH | drive NODE | denied | replug NODE | "
                 "signals NODE\n");
    return 2;
  }
  return every_finding_held ? 0 : 1;
}
