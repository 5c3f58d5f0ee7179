// The one place where the library meets a token: a transport lists the attached
// tokens, opens one and runs single command exchanges on it. The channel above does
// the locking, the tracing and the status rules; a transport only moves bytes and
// says whether the exchange itself worked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/deadline.h"

namespace ovix {

inline constexpr std::size_t kMaxSenseLength = 96;
inline constexpr std::size_t kMaxBlockLength = 16;
inline constexpr std::size_t kMaxDataPhase = 65536;

enum class Direction : std::uint8_t { kToToken = 0, kFromToken = 1 };

// How the trace shows an exchange's data. Secrets (plain text on its way to the token's
// encryption or back from its decryption) are masked like PINs: asterisks of the same
// length, and the check byte, which is computed from the data, too.
enum class DataTrace : std::uint8_t { kInClear, kMasked };

struct ExchangeRequest {
  std::span<const std::uint8_t> block;      // the command block, at most 16 bytes
  Direction direction = Direction::kToToken;
  std::span<const std::uint8_t> outgoing;   // kToToken: the data phase (may be empty)
  std::span<std::uint8_t> incoming;         // kFromToken: the buffer offered (may be empty)
  DataTrace trace = DataTrace::kInClear;
  // kFromToken: the most of the reply the caller takes. The token is offered all of
  // `incoming` all the same; a longer reply is refused before it is traced or kept.
  std::size_t room = kMaxDataPhase;
  // The end of the call the exchange belongs to, which the channel sets.
  Deadline deadline{};
  // Writes the channel's records of the request; the channel sets it. A transport calls
  // it once, where it chooses: the simulator's once the request is out, so that the
  // records are written while the token works; the SCSI one before the command is
  // submitted. If the exchange ends without it, the channel writes the records itself.
  std::function<void()> announce{};
};

struct ExchangeReply {
  std::array<std::uint8_t, kMaxSenseLength> sense{};
  std::size_t sense_length = 0;  // 0: the token reported no status
  // kFromToken: the bytes the token delivered. A count above incoming.size() means the
  // reply did not fit; the buffer then holds nothing of it.
  std::size_t transferred = 0;
};

// Every operation may be called from any thread. The channel runs Exchange and Close
// under its lock, never two at once; List and Open run without it.
class Transport {
 public:
  virtual ~Transport() = default;

  // Appends the identification path of every attached disk, in discovery order.
  // Returns false when the set of disks cannot be obtained at all.
  virtual bool List(std::vector<std::string>& paths) = 0;

  // Opens a path that List produced. Returns a descriptor (>= 0), or -1 on failure.
  virtual int Open(std::string_view path) = 0;

  // Runs one command with its data phase. Returns false when the exchange did not
  // take place or its reply could not be read; `reply` is then meaningless. Never
  // blocks past the request's deadline, nor for longer than the token's command
  // time-out.
  virtual bool Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) = 0;

  // Closes a descriptor that Open returned.
  virtual void Close(int descriptor) = 0;
};

// The transport that discovery uses now: the simulator when OVIX_TOKEN_SIM names its
// socket, else the host's SCSI generic devices.
Transport& DiscoveryTransport();

// The transport that produced `path`.
Transport& TransportForPath(std::string_view path);

}  // namespace ovix
