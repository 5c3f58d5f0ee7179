// Requests on the token socket come from any client: however their bytes are cut up as
// they arrive, the reader must take the same requests out of them, each within the
// protocol's limits, stop for good where the stream breaks, and never take a byte it was
// not given.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "token/frame_reader.h"

namespace {

using namespace ovix::sim;
using namespace ovix::sim::token;
using ovix::fuzz::Require;

struct Reading {
  std::vector<Request> requests;
  std::size_t taken = 0;
  bool broken = false;
};

bool WithinLimits(const Request& request) {
  if (const auto* open = std::get_if<OpenRequest>(&request)) {
    return open->identification.size() <= kMaxIdentificationLength;
  }
  if (const auto* exchange = std::get_if<ExchangeRequest>(&request)) {
    bool read = exchange->direction == Direction::kFromToken;
    return exchange->block.size() <= kMaxBlockLength && exchange->data.size() <= kMaxDataPhase &&
           exchange->offered <= kMaxDataPhase && (!read || exchange->data.empty()) && (read || exchange->offered == 0);
  }
  return true;
}

// Feeds the stream in pieces of at most `piece` bytes, as a socket might deliver them.
Reading Read(ByteView stream, std::size_t piece) {
  Reading reading;
  FrameReader reader;
  while (reading.taken < stream.size() && !reader.broken()) {
    ByteView offered = stream.subspan(reading.taken, std::min(piece, stream.size() - reading.taken));
    std::size_t taken = reader.Feed(offered);
    Require(taken <= offered.size());
    Require(taken == offered.size() || reader.complete() || reader.broken());
    reading.taken += taken;
    if (reader.complete()) {
      Require(reader.Feed(offered.subspan(taken)) == 0);
      reading.requests.push_back(reader.Take());
      Require(WithinLimits(reading.requests.back()));
    }
  }
  reading.broken = reader.broken();
  if (reading.broken) Require(reader.Feed(stream.subspan(reading.taken)) == 0);
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView stream(data, size);
  Reading whole = Read(stream, size);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
    Reading cut = Read(stream, piece);
    Require(cut.requests == whole.requests);
    Require(cut.taken == whole.taken);
    Require(cut.broken == whole.broken);
  }
  return 0;
}
