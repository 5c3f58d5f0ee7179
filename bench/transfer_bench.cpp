// Long transfers of many MiB through the simulator transport: a secure command written
// in 64 KiB parts and a stored invoice read back in as many. The baseline sends the same
// frames straight on the token socket and writes as many log bytes as the library did
// with plain writes, so what is left over is the library's own cost. The most memory
// each transfer allocates at once is reported as a multiple of its data: it must stay
// flat from 1 to 30 MiB. The caller's text (the hex given to a write, the buffer a read
// fills) is the caller's, and not in it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/allocation_peak.h"
#include "bench/bench_world.h"
#include "bench/paired_timing.h"
#include "device/command_block.h"
#include "device/transport.h"
#include "device/ovix_device.h"
#include "frame/hex_text.h"
#include "integration/invoicing_support.h"
#include "library.h"
#include "ovixbase.h"

namespace {

using namespace ovix;
using namespace ovix::bench;

constexpr double kMebibyte = 1024.0 * 1024.0;
// Without random bytes taken first the token refuses the command once all of it is in.
constexpr std::uint32_t kStatusNoRandom = 0x6984;

struct Frame {
  CommandBlock block;
  std::span<const std::uint8_t> data;  // to the token; empty for a read
};

std::uint8_t PartNumber(std::size_t continuation) {
  auto number = static_cast<std::uint8_t>(continuation + 2);
  return number == 0 ? 1 : number;
}

// The exchanges of one long write of `data` with `code`, check bytes in place.
std::vector<Frame> LongWriteFrames(Command code, std::span<const std::uint8_t> data) {
  std::vector<Frame> frames;
  for (std::size_t offset = 0; offset < data.size(); offset += kMaxDataPhase) {
    const std::span<const std::uint8_t> part = data.subspan(offset, std::min(kMaxDataPhase, data.size() - offset));
    const bool first = offset == 0;
    const bool last = offset + part.size() == data.size();
    CommandBlock block = first ? CommandBlock(code, 0, 1)
                               : CommandBlock(Command::kContinueWrite, 0,
                                              last ? 0 : PartNumber(frames.size() - 1));
    block.SetCheckByte(part);
    frames.push_back({block, part});
  }
  return frames;
}

// Log bytes spread over the exchanges as the library's records are.
void WritePlainLog(PlainLog& log, const std::string& bytes, std::size_t exchanges) {
  const std::size_t share = bytes.size() / exchanges;
  for (std::size_t exchange = 0; exchange < exchanges; ++exchange) {
    log.Write(std::string_view(bytes).substr(exchange * share, exchange + 1 == exchanges ? std::string::npos : share));
  }
}

// The most a call allocates at once, the largest of all the calls seen, per byte of data.
class PeakGrowth {
 public:
  template <typename Call>
  void Measure(Call&& call) {
    ResetAllocationPeak();
    call();
    largest_ = std::max(largest_, AllocationPeak());
  }

  void Report(benchmark::State& state, std::size_t data_bytes) const {
    state.counters["memory_ratio"] = static_cast<double>(largest_) / static_cast<double>(data_bytes);
  }

 private:
  std::size_t largest_ = 0;
};

void BM_LongWrite(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  PlainLog plain_log(std::filesystem::temp_directory_path() / ("ovix-bench-plain-" + std::to_string(getpid())));
  std::vector<std::uint8_t> command(length);
  for (std::size_t index = 0; index < length; ++index) command[index] = static_cast<std::uint8_t>(index * 31 + 7);
  const std::string hex = BytesToHex(command);
  const std::vector<Frame> frames = LongWriteFrames(Command::kExeSafeCmd, command);

  PairedTiming timing;
  PeakGrowth memory;
  std::uintmax_t log_bytes = 0;
  for (auto _ : state) {
    const std::uintmax_t log_before = world.LogBytes();
    memory.Measure([&] { timing.Library(state, [&] { OX_ClientExeSafeCmd(hex.c_str()); }); });
    if (!integration::LastError().ends_with("6984")) {
      state.SkipWithError(("the long write ended with " + integration::LastError()).c_str());
      break;
    }
    log_bytes = world.LogBytes() - log_before;
    const std::string log_text(log_bytes, 'x');
    timing.Baseline([&] {
      std::uint32_t status = 0;
      for (const Frame& frame : frames) status = raw.Write(frame.block.Bytes(), frame.data);
      benchmark::DoNotOptimize(status == kStatusNoRandom);
      WritePlainLog(plain_log, log_text, frames.size());
    });
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / ("ovix-bench-plain-" + std::to_string(getpid())));
  timing.Report(state);
  memory.Report(state, length);
  state.counters["log_MB"] = static_cast<double>(log_bytes) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(BM_LongWrite)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Arg(30 << 20)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The long read of the pending result, as the library makes it; `received` gets the
// length of all parts.
std::uint32_t RawLongRead(RawToken& raw, std::vector<std::uint8_t>& buffer, std::size_t& received) {
  received = 0;
  std::size_t part = 0;
  std::uint32_t status = raw.Read(CommandBlock(Command::kReadResult, 0, 1).Bytes(), buffer, part);
  for (std::size_t continuation = 0; status == 0 && part > 0; ++continuation) {
    received += part;
    status = raw.Read(CommandBlock(Command::kContinueRead, 0, PartNumber(continuation)).Bytes(), buffer, part);
  }
  return status == kStatusReadComplete ? 0 : status;
}

// One invoice whose make-out record is `length` bytes: query mode 0 leaves it as the
// pending result (untimed), and OX_GetExeResult reads it back as hex, which is the long
// read alone (16 MiB of record: 257 parts, numbered past the wrap of 255).
void BM_LongRead(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  PlainLog plain_log(std::filesystem::temp_directory_path() / ("ovix-bench-plain-" + std::to_string(getpid())));
  const integration::ProvisionedType& type = world.token().types.front();
  std::string record = integration::MakeoutRecord("bench", "long read");
  record.resize(2 * length, 'A');
  const integration::IssuedInvoice invoice = integration::MakeOut(world.token(), type.type, 0, record);
  const std::vector<std::uint8_t> request = HexToBytes(integration::RequestKey(type, invoice) + invoice.IssueDate());
  CommandBlock query(Command::kQueryInvo, 0);
  query.SetCheckByte(request);
  std::vector<std::uint8_t> buffer(kMaxDataPhase);
  std::string out(2 * length + 2 * kMaxDataPhase, '\0');

  PairedTiming timing;
  PeakGrowth memory;
  std::uintmax_t log_bytes = 0;
  std::size_t received = 0;
  for (auto _ : state) {
    if (Device().Transfer(query, request) != 0 || raw.Write(query.Bytes(), request) != 0) {
      state.SkipWithError("the query was refused");
      break;
    }
    const std::uintmax_t log_before = world.LogBytes();
    int result = -1;
    memory.Measure([&] { timing.Library(state, [&] { result = OX_GetExeResult(out.data()); }); });
    if (result != 0) {
      state.SkipWithError(("the long read ended with " + integration::LastError()).c_str());
      break;
    }
    log_bytes = world.LogBytes() - log_before;
    const std::string log_text(log_bytes, 'x');
    timing.Baseline([&] {
      if (RawLongRead(raw, buffer, received) != 0) state.SkipWithError("the raw long read failed");
      WritePlainLog(plain_log, log_text, received / kMaxDataPhase + 2);
    });
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / ("ovix-bench-plain-" + std::to_string(getpid())));
  timing.Report(state);
  memory.Report(state, received);
  state.counters["log_MB"] = static_cast<double>(log_bytes) / 1e6;
  state.counters["read_MiB"] = static_cast<double>(received) / kMebibyte;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * received));
}
BENCHMARK(BM_LongRead)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Arg(30 << 20)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
