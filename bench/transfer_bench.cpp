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

// What every transfer figure measures the same way: the library's call timed with the
// most it allocates and the log bytes it wrote, and as its baseline the same exchanges on
// the raw socket followed by those log bytes in plain writes, spread over the exchanges
// as the library's records are.
class TransferFigure {
 public:
  explicit TransferFigure(const BenchWorld& world)
      : world_(world),
        plain_log_(std::filesystem::temp_directory_path() / ("ovix-bench-plain-" + std::to_string(getpid()))) {}

  template <typename Call>
  void Library(benchmark::State& state, Call&& call) {
    const std::uintmax_t log_before = world_.LogBytes();
    memory_.Measure([&] { timing_.Library(state, call); });
    log_bytes_ = world_.LogBytes() - log_before;
  }

  // `raw` runs the exchanges and gives back how many it made.
  template <typename Raw>
  void Baseline(Raw&& raw) {
    const std::string log_text(log_bytes_, 'x');
    timing_.Baseline([&] {
      const std::size_t exchanges = raw();
      const std::size_t share = log_text.size() / exchanges;
      for (std::size_t exchange = 0; exchange < exchanges; ++exchange) {
        plain_log_.Write(std::string_view(log_text).substr(exchange * share,
                                                           exchange + 1 == exchanges ? std::string::npos : share));
      }
    });
  }

  void Report(benchmark::State& state, std::size_t data_bytes) const {
    timing_.Report(state);
    memory_.Report(state, data_bytes);
    state.counters["log_MB"] = static_cast<double>(log_bytes_) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_bytes));
  }

 private:
  const BenchWorld& world_;
  PlainLog plain_log_;
  PairedTiming timing_;
  PeakGrowth memory_;
  std::uintmax_t log_bytes_ = 0;
};

// Every size a transfer figure is measured at, so that the growth shows.
void OverTransferSizes(benchmark::internal::Benchmark* figure) {
  figure->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Arg(30 << 20);
  figure->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_LongWrite(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  std::vector<std::uint8_t> command(length);
  for (std::size_t index = 0; index < length; ++index) command[index] = static_cast<std::uint8_t>(index * 31 + 7);
  const std::string hex = BytesToHex(command);
  const std::vector<Frame> frames = LongWriteFrames(Command::kExeSafeCmd, command);

  TransferFigure figure(world);
  for (auto _ : state) {
    figure.Library(state, [&] { OX_ClientExeSafeCmd(hex.c_str()); });
    if (!integration::LastError().ends_with("6984")) {
      state.SkipWithError(("the long write ended with " + integration::LastError()).c_str());
      break;
    }
    figure.Baseline([&] {
      std::uint32_t status = 0;
      for (const Frame& frame : frames) status = raw.Write(frame.block.Bytes(), frame.data);
      benchmark::DoNotOptimize(status == kStatusNoRandom);
      return frames.size();
    });
  }
  figure.Report(state, length);
}
BENCHMARK(BM_LongWrite)->Apply(OverTransferSizes);

// A long read started by `first` (the pending result's unless told), as the library makes
// it; `received` gets the length of all parts.
std::uint32_t RawLongRead(RawToken& raw, std::vector<std::uint8_t>& buffer, std::size_t& received,
                          CommandBlock first = CommandBlock(Command::kReadResult, 0, 1)) {
  received = 0;
  std::size_t part = 0;
  std::uint32_t status = raw.Read(first.Bytes(), buffer, part);
  for (std::size_t continuation = 0; status == 0 && part > 0; ++continuation) {
    received += part;
    status = raw.Read(CommandBlock(Command::kContinueRead, 0, PartNumber(continuation)).Bytes(), buffer, part);
  }
  return status == kStatusReadComplete ? 0 : status;
}

// One invoice whose make-out record is `length` bytes, made out (untimed), and the query
// of mode 0 that finds it, which leaves it as the pending result.
class StoredInvoice {
 public:
  StoredInvoice(const BenchWorld& world, std::size_t length) {
    const integration::ProvisionedType& type = world.token().types.front();
    std::string record = integration::MakeoutRecord("bench", "long read");
    record.resize(2 * length, 'A');
    const integration::IssuedInvoice invoice = integration::MakeOut(world.token(), type.type, 0, record);
    request_hex_ = integration::RequestKey(type, invoice) + invoice.IssueDate();
    request_ = HexToBytes(request_hex_);
    query_.SetCheckByte(request_);
  }

  const std::string& request_hex() const { return request_hex_; }

  // The query sent straight on the token socket.
  std::uint32_t RawQuery(RawToken& raw) const { return raw.Write(query_.Bytes(), request_); }
  // The query sent through the library, for a long read to take its result.
  std::uint32_t LibraryQuery() { return Device().Transfer(query_, request_); }

 private:
  std::string request_hex_;
  std::vector<std::uint8_t> request_;
  CommandBlock query_{Command::kQueryInvo, 0};
};

// OX_GetExeResult reads the stored invoice back as hex, which is the long read alone (16
// MiB of record: 257 parts, numbered past the wrap of 255).
void BM_LongRead(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  StoredInvoice invoice(world, length);
  std::vector<std::uint8_t> buffer(kMaxDataPhase);
  std::string out(2 * length + 2 * kMaxDataPhase, '\0');

  TransferFigure figure(world);
  std::size_t received = 0;
  for (auto _ : state) {
    if (invoice.LibraryQuery() != 0 || invoice.RawQuery(raw) != 0) {
      state.SkipWithError("the query was refused");
      break;
    }
    int result = -1;
    figure.Library(state, [&] { result = OX_GetExeResult(out.data()); });
    if (result != 0) {
      state.SkipWithError(("the long read ended with " + integration::LastError()).c_str());
      break;
    }
    figure.Baseline([&] {
      if (RawLongRead(raw, buffer, received) != 0) state.SkipWithError("the raw long read failed");
      return received / kMaxDataPhase + 2;
    });
  }
  figure.Report(state, received);
  state.counters["read_MiB"] = static_cast<double>(received) / kMebibyte;
}
BENCHMARK(BM_LongRead)->Apply(OverTransferSizes);

// OX_QueryInvo finds the stored invoice: the query, the long read and the record decoded
// into its text, which the caller is handed in a block of its own. Its baseline is the
// query and the long read on the raw socket, so its time ratio includes the decoding.
void BM_QueryInvo(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  StoredInvoice invoice(world, length);
  std::vector<std::uint8_t> buffer(kMaxDataPhase);

  TransferFigure figure(world);
  std::size_t received = 0;
  for (auto _ : state) {
    char* text = nullptr;
    int result = -1;
    figure.Library(state, [&] { result = OX_QueryInvo(0, invoice.request_hex().c_str(), 0, &text); });
    OX_FreeMemory(&text);
    if (result != 0) {
      state.SkipWithError(("the query ended with " + integration::LastError()).c_str());
      break;
    }
    figure.Baseline([&] {
      if (invoice.RawQuery(raw) != 0 || RawLongRead(raw, buffer, received) != 0) {
        state.SkipWithError("the raw query failed");
      }
      return received / kMaxDataPhase + 3;
    });
  }
  figure.Report(state, received);
  state.counters["read_MiB"] = static_cast<double>(received) / kMebibyte;
}
BENCHMARK(BM_QueryInvo)->Apply(OverTransferSizes);

// OX_ReadCommonData reads back an item as large as the simulator keeps (1 MiB) into the
// caller's text.
void BM_ReadCommonData(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  BenchWorld world;
  RawToken raw(world.socket_path());
  const std::string key = "0102030405060708090A0B0C";
  if (OX_WriteCommonData((key + std::string(length, 'z')).c_str()) != 0) {
    state.SkipWithError(("the item was refused: " + integration::LastError()).c_str());
    return;
  }
  CommandBlock first(Command::kReadCommonData, 0, 1);
  const std::vector<std::uint8_t> key_bytes = HexToBytes(key);
  for (std::size_t i = 0; i < key_bytes.size(); ++i) first.SetByte(2 + i, key_bytes[i]);
  std::vector<std::uint8_t> buffer(kMaxDataPhase);
  std::string out(length + 1, '\0');

  TransferFigure figure(world);
  std::size_t received = 0;
  for (auto _ : state) {
    int result = -1;
    figure.Library(state, [&] { result = OX_ReadCommonData(key.c_str(), out.data()); });
    if (result != 0) {
      state.SkipWithError(("the read ended with " + integration::LastError()).c_str());
      break;
    }
    figure.Baseline([&] {
      if (RawLongRead(raw, buffer, received, first) != 0) state.SkipWithError("the raw read failed");
      return received / kMaxDataPhase + 2;
    });
  }
  figure.Report(state, received);
}
BENCHMARK(BM_ReadCommonData)->Arg(1 << 20)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
