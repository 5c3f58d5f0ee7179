// Discovery of the token, opening of its path, and single command exchanges with
// the status rules every command shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/transport.h"
#include "log/trace_sink.h"

namespace ovix {

// An open token: the transport that opened it and its descriptor there.
struct DeviceHandle {
  Transport* transport = nullptr;
  int descriptor = -1;

  bool IsValid() const { return transport != nullptr && descriptor >= 0; }
};

// The token's status word from the sense bytes actually delivered: ASC and ASCQ of
// fixed (0x70/0x71) or descriptor (0x72/0x73) sense, 0 for no sense at all. Sense
// that carries no status word is a failed exchange (kStatusRequestFailed).
std::uint32_t StatusFromSense(std::span<const std::uint8_t> sense);

class ScsiChannel {
 public:
  static constexpr std::size_t kMaxTokens = 16;

  explicit ScsiChannel(TraceSink& trace) : trace_(trace) {}
  ScsiChannel(const ScsiChannel&) = delete;
  ScsiChannel& operator=(const ScsiChannel&) = delete;

  // Replaces `paths` with the attached tokens' paths (at most 16). False when the
  // disks could not be listed at all.
  bool EnumerateTokens(std::vector<std::string>& paths);

  // True when the upper-cased path names one of the token's vendors.
  static bool PathIsToken(std::string_view path);

  // Opens `path` and makes it the open token in place of the one before, which is
  // closed. When the path is not a token's, nothing changes and the result is false;
  // when it cannot be opened, no token is open afterwards.
  bool OpenPath(std::string_view path);

  // Closes the open token, if any.
  void Close();

  bool IsOpen() const { return open_.load(std::memory_order_acquire); }

  // One exchange with the open token: 0, a channel code (1 to 4), kStatusReplyCheckFailed
  // for a reply longer than the request's room, or the token's status word. For data
  // from the token, `received` gets the count delivered, or the count needed with
  // status 4. Once the calling thread's call deadline has passed, nothing more is sent.
  std::uint32_t Exchange(const ExchangeRequest& request, std::size_t& received);

  // For the library's unloading: closes the open token unless an exchange holds it, in
  // which case the process is ending around a call and the system will close it.
  void ReleaseWhenIdle();

  // In the child of a fork, which has only the forking thread: a lock that another
  // thread held at the fork would never be released there.
  void RenewLockInChild();

 private:
  // The descriptor is only ever closed or replaced under the lock, so that no exchange
  // can run on a number that has meanwhile been closed and given to another file.
  void Replace(DeviceHandle replacement);
  void ReplaceLocked(DeviceHandle replacement);
  // `announce` writes the request's records (see ExchangeRequest::announce).
  std::uint32_t ExchangeLocked(const ExchangeRequest& request, std::function<void()> announce,
                               std::size_t& received);
  void TraceRequest(const ExchangeRequest& request);

  TraceSink& trace_;
  std::mutex lock_;
  DeviceHandle handle_;
  std::atomic<bool> open_{false};
};

}  // namespace ovix
