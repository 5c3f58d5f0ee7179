// A query's reply can hold any number of stored invoices, and decoding it must cost the
// same per record however many there are. Copying the same text is the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/paired_timing.h"
#include "frame/hex_text.h"
#include "invoice/invoice_decoding.h"

namespace {

using namespace ovix;
using namespace ovix::bench;

constexpr InvoiceTypeParameters kParameters{.NumericCodeUnits = 10,
                                            .NumericCodeLength = 8,
                                            .CipherBlockLength = 40,
                                            .CipherSourceLength = 30};
constexpr std::uint8_t kType = 4;

// A record of kind 1 with the fields that go into its cipher header, 64 bytes of items,
// its numeric code and cipher source, and a 512-byte trailer that holds an extension.
std::string StoredInvoice() {
  constexpr std::string_view kExtension = "MI remark: delivered to the north gate, paid in full";
  constexpr std::size_t kTrailerLength = 512;
  constexpr std::size_t kCodesAt = 7 + 136 + 64;
  std::vector<std::uint8_t> record(
      kCodesAt + kParameters.NumericCodeLength + kParameters.CipherSourceLength + kTrailerLength,
      0x31);
  const auto put = [&record](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::ranges::copy(bytes, record.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const std::uint32_t body = static_cast<std::uint32_t>(record.size() - 7);
  put(0, {0x00, 0x01, 0x01, static_cast<std::uint8_t>(body >> 24),
          static_cast<std::uint8_t>(body >> 16), static_cast<std::uint8_t>(body >> 8),
          static_cast<std::uint8_t>(body)});
  put(7, {0x20, 0x24, 0x03, 0x18});
  put(23, {'3', '2', '0', '0', '1', '2', '3', '4', 0, 0, 0, 0});
  put(75, {'0', '0', '1', '2', '3', '4', '5', '6', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  put(95, {0});
  put(127, {0x04});
  put(129, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12});
  put(141, {kTrailerLength >> 8, kTrailerLength & 0xFF});
  put(kCodesAt, {0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A});
  const std::size_t trailer_at = record.size() - kTrailerLength;
  put(trailer_at, {0x00, static_cast<std::uint8_t>(kExtension.size())});
  put(trailer_at + 2, {kExtension.begin(), kExtension.end()});
  std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(trailer_at + 2 + kExtension.size()), 10,
              0);
  return BytesToHex(record);
}

void BM_DecodeInvoiceRecords(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string invoice = StoredInvoice();
  std::string reply;
  reply.reserve(records * invoice.size());
  for (std::size_t i = 0; i < records; ++i) reply += invoice;

  PairedTiming timing;
  for (auto _ : state) {
    std::string text;
    timing.Baseline([&] {
      text = reply;
      benchmark::DoNotOptimize(text.data());
    });
    timing.Library(state, [&] { benchmark::DoNotOptimize(DecodeInvoiceRecords(kType, kParameters, text)); });
  }
  timing.Report(state);
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
}
BENCHMARK(BM_DecodeInvoiceRecords)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
