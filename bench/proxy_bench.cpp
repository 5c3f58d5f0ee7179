// One proxy message (the disk state query) through the library against the same request
// posted on a raw loopback socket to the same ovix-sim proxy.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_world.h"
#include "bench/paired_timing.h"
#include "log/trace_sink.h"
#include "ovixbase.h"
#include "proxy/proxy_client.h"
#include "proxy/proxy_messages.h"

namespace {

using namespace ovix;
using namespace ovix::bench;

// Keeps the request the client traces: the exact bytes it posts.
class RequestCapture final : public TraceSink {
 public:
  void TraceText(std::string_view label, std::string_view text) override {
    if (label == "proxy http post") request = text;
  }
  void TraceHex(std::string_view, std::span<const std::uint8_t>) override {}
  void TraceValue(std::string_view, std::uint32_t) override {}

  std::string request;
};

std::string CapturedRequest(const BenchWorld& world) {
  RequestCapture capture;
  ProxyClient client(capture);
  client.SetAddress("127.0.0.1", world.proxy_port(), "/");
  std::string result;
  if (QueryDiskState(client, world.token().disk, result) != 0) throw std::runtime_error("QueryDiskState");
  return capture.request;
}

void BM_QueryState(benchmark::State& state) {
  BenchWorld world;
  const std::string request = CapturedRequest(world);
  RawProxy raw(world.proxy_port());
  std::string disk = world.token().disk;
  char out[1024];
  PairedTiming timing;
  for (auto _ : state) {
    int result = -1;
    timing.Library(state, [&] { result = OX_QueryState(disk.data(), out); });
    if (result != 0) {
      state.SkipWithError("OX_QueryState failed");
      break;
    }
    timing.Baseline([&] { benchmark::DoNotOptimize(raw.Post(request)); });
  }
  timing.Report(state);
  state.counters["request_bytes"] = static_cast<double>(request.size());
}
BENCHMARK(BM_QueryState)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
