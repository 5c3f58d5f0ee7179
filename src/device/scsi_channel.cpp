/*
 * Finds tokens among the disks a transport lists, holds the handle of the one that is open and
 * runs single exchanges on it. One mutex guards the handle for the whole of an exchange, so a
 * descriptor cannot be closed or replaced while a command uses it. Exchange wraps ExchangeLocked
 * with the trace records and turns exceptions into a status; ExchangeLocked checks the request,
 * adds the call's deadline, runs the transport and derives the status from the sense data.
 */
#include "device/scsi_channel.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <utility>

#include "device/command_block.h"
#include "device/command_set.h"
#include "frame/ascii.h"
#include "frame/call_deadline.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"

namespace ovix {
namespace {

// Compared with upper-cased paths, so entries must be in upper case to match.
constexpr std::array<std::string_view, 2> kTokenVendors = {"VEN_OVIXDV", "VEN_ZELNORIK"};
constexpr std::string_view kBuildDateTime = __DATE__ " " __TIME__;

constexpr std::string_view kStartBanner =
    "====================<< SCSI PROC START >>====================";
constexpr std::string_view kEndBanner =
    "====================<< SCSI PROC  END  >>====================";

// The PIN commands carry the PIN in their data, and the check byte is computed from it.
bool CarriesPin(std::span<const std::uint8_t> block) {
  return block.size() > 1 && (block[1] == static_cast<std::uint8_t>(Command::kCheckPin) ||
                              block[1] == static_cast<std::uint8_t>(Command::kModifyPin));
}

bool IsMasked(const ExchangeRequest& request) {
  return request.trace == DataTrace::kMasked || CarriesPin(request.block);
}

// The high byte comes first: 0x12 and 0x34 give 0x1234.
std::uint16_t Word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

// No sense data means success. The mask drops the top bit, so 0xF0 is read as 0x70; the two
// layouts keep their code pair at bytes 12 and 13 or at 2 and 3. Sense data too short for its
// layout, or of another layout, counts as a failed request.
std::uint32_t StatusFromSense(std::span<const std::uint8_t> sense) {
  if (sense.empty()) return 0;
  switch (sense[0] & 0x7F) {
    case 0x70:
    case 0x71:
      if (sense.size() >= 14) return Word(sense[12], sense[13]);
      break;
    case 0x72:
    case 0x73:
      if (sense.size() >= 4) return Word(sense[2], sense[3]);
      break;
  }
  return kStatusRequestFailed;
}

// False means that listing failed; finding no token gives true with an empty list. Tokens beyond
// kMaxTokens are dropped.
bool ScsiChannel::EnumerateTokens(std::vector<std::string>& paths) {
  paths.clear();
  std::vector<std::string> disks;
  if (!DiscoveryTransport().List(disks)) return false;
  for (std::string& disk : disks) {
    if (paths.size() < kMaxTokens && PathIsToken(disk)) paths.push_back(std::move(disk));
  }
  return true;
}

bool ScsiChannel::PathIsToken(std::string_view path) {
  std::string upper = AsciiUpper(path);
  return std::any_of(kTokenVendors.begin(), kTokenVendors.end(),
                     [&](std::string_view vendor) { return upper.find(vendor) != std::string::npos; });
}

bool ScsiChannel::OpenPath(std::string_view path) {
  if (!PathIsToken(path)) return false;
  trace_.TraceText("this dll make datetime is", kBuildDateTime);
  // Opening may wait; exchanges on the token still open go on meanwhile.
  Transport& transport = TransportForPath(path);
  int descriptor = transport.Open(path);
  // The new descriptor is opened before the old one is closed. A failed open installs an empty
  // handle, so the earlier token is closed in either case.
  Replace(descriptor >= 0 ? DeviceHandle{&transport, descriptor} : DeviceHandle{});
  return descriptor >= 0;
}

void ScsiChannel::Close() { Replace({}); }

// Gives up at once if the lock is taken, leaving the token open, where Close would wait for the
// running exchange.
void ScsiChannel::ReleaseWhenIdle() {
  std::unique_lock guard(lock_, std::try_to_lock);
  if (guard.owns_lock()) ReplaceLocked({});
}

// A thread that held the lock at the fork does not exist in the child and could never unlock it,
// so a fresh mutex is built in its place. The handle is left as it was.
void ScsiChannel::RenewLockInChild() { new (&lock_) std::mutex; }

void ScsiChannel::Replace(DeviceHandle replacement) {
  std::lock_guard guard(lock_);
  ReplaceLocked(replacement);
}

// The caller must hold lock_. The flag is stored last, so a thread that reads it with acquire
// order also sees the closing and replacing done before.
void ScsiChannel::ReplaceLocked(DeviceHandle replacement) {
  if (handle_.IsValid()) handle_.transport->Close(handle_.descriptor);
  handle_ = replacement;
  open_.store(handle_.IsValid(), std::memory_order_release);
}

void ScsiChannel::TraceRequest(const ExchangeRequest& request) {
  bool masked = IsMasked(request);
  trace_.TraceText(kStartBanner, " ");
  trace_.TraceValue("hdev", static_cast<std::uint32_t>(handle_.descriptor));
  std::string block = BytesToHex(request.block);
  // Byte n is digits 2n and 2n+1 of the text; the test makes sure both exist before they are
  // replaced.
  if (masked && block.size() > 2 * CommandBlock::kCheckByteIndex + 1) {
    block.replace(2 * CommandBlock::kCheckByteIndex, 2, "**");
  }
  trace_.TraceText("cmd ", block);
  if (request.direction == Direction::kToToken) {
    if (masked) {
      // Two stars for each byte keep the record as long as the plain hex would be.
      trace_.TraceText("send", std::string(2 * request.outgoing.size(), '*'));
    } else {
      trace_.TraceHex("send", request.outgoing);
    }
  }
}

// The records of one exchange are written under the lock too, so those of concurrent
// exchanges never interleave and "hdev" names the descriptor the command really used.
// The request's records come first in any case; the transport says when they are written.
std::uint32_t ScsiChannel::Exchange(const ExchangeRequest& request, std::size_t& received) {
  std::lock_guard guard(lock_);
  bool announced = false;
  // Called between a request and its reply, where nothing may break off the exchange: a
  // record that cannot be made is lost, as the log loses any it cannot write.
  const auto announce = [&]() noexcept {
    // Set before tracing, so a record that fails halfway is not attempted again by the second
    // call.
    if (std::exchange(announced, true)) return;
    try {
      TraceRequest(request);
    } catch (...) {
    }
  };
  std::uint32_t status;
  try {
    // std::ref makes the std::function refer to the lambda instead of copying it, which needs no
    // allocation. The lambda lives only until Exchange returns.
    status = ExchangeLocked(request, std::ref(announce), received);
  } catch (...) {
    status = kStatusFault;
  }
  // Writes the request's records if the transport never announced, as when the request was refused
  // before reaching it.
  announce();
  if (request.direction == Direction::kFromToken && status == 0) {
    if (IsMasked(request)) {
      trace_.TraceText("recv", std::string(2 * received, '*'));
    } else {
      // Status 0 guarantees that `received` lies within the buffer, which first() requires.
      trace_.TraceHex("recv", request.incoming.first(received));
    }
  }
  trace_.TraceValue("ret ", status);
  trace_.TraceText(kEndBanner, " ");
  return status;
}

// Runs with lock_ held by Exchange. `received` is 0 unless a read got a reply.
std::uint32_t ScsiChannel::ExchangeLocked(const ExchangeRequest& request, std::function<void()> announce,
                                          std::size_t& received) {
  received = 0;
  std::size_t data_length = request.direction == Direction::kToToken ? request.outgoing.size()
                                                                      : request.incoming.size();
  if (!handle_.IsValid() || request.block.empty() || request.block.size() > kMaxBlockLength ||
      data_length > kMaxDataPhase) {
    return kStatusInvalidRequest;
  }
  ExchangeRequest bounded = request;
  bounded.deadline = CurrentCallDeadline();
  bounded.announce = std::move(announce);
  // A call already out of time sends nothing, so the token's state is unchanged by it.
  if (bounded.deadline.Passed()) return kStatusRequestFailed;
  ExchangeReply reply;
  if (!handle_.transport->Exchange(handle_.descriptor, bounded, reply)) return kStatusRequestFailed;
  // The reported sense length is capped so that the view stays within the sense bytes.
  std::uint32_t status =
      StatusFromSense(std::span(reply.sense).first(std::min(reply.sense_length, kMaxSenseLength)));
  if (request.direction == Direction::kFromToken) {
    // Stored before the checks, so a refused read still reports the count. With a buffer of 64 and
    // room for 16, a good reply of 20 bytes gives kStatusReplyCheckFailed and one of 70 gives
    // kStatusReplyTooLong. Excess over the buffer overrides the token's own status; excess over
    // the room does not.
    received = reply.transferred;
    if (reply.transferred > request.incoming.size()) return kStatusReplyTooLong;
    if (status == 0 && reply.transferred > request.room) return kStatusReplyCheckFailed;
  }
  return status;
}

}  // namespace ovix
