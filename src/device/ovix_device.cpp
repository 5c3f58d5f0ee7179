/*
 * Turns the library's operations into command blocks and passes each one to the channel's
 * Exchange, which takes the lock and traces it. WriteCommand, ReadCommand, ReadReply and the
 * special commands build a block and end in one of the two Transfer overloads, directly or through
 * LongRead. Token selection filters the enumerated paths and leaves the opening to OpenPath. What
 * is known of the open token sits in a snapshot under its own mutex; callers record into it after
 * a successful command and take whole copies out, so a copy never mixes two updates.
 */
#include "device/ovix_device.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "frame/ascii.h"
#include "frame/hex_text.h"

namespace ovix {
namespace {

// An absent substring matches every path. The given ones are compared as they stand, so one
// containing a lower-case letter never matches an upper-cased path.
bool ContainsAll(const std::string& upper_path,
                 std::initializer_list<std::optional<std::string_view>> substrings) {
  return std::all_of(substrings.begin(), substrings.end(), [&](const auto& substring) {
    return !substring || upper_path.find(*substring) != std::string::npos;
  });
}

}  // namespace

std::uint32_t OvixDevice::SelectAndOpen(std::optional<std::string_view> first,
                                        std::optional<std::string_view> second,
                                        std::optional<std::string_view> third, std::size_t index) {
  std::vector<std::string> paths;
  if (!EnumerateTokens(paths) || paths.empty()) return kStatusTokenNotFound;
  const std::string* selected = nullptr;
  std::size_t matches = 0;
  for (const std::string& path : paths) {
    if (!ContainsAll(AsciiUpper(path), {first, second, third})) continue;
    // Only matching paths are counted. With index 1 and paths of which the first and third match,
    // the first raises the count to 1 and the third is selected.
    if (matches++ == index) {
      selected = &path;
      break;
    }
  }
  if (selected == nullptr) return kStatusTokenNotFound;
  // From here the earlier token is no longer kept: OpenPath closes it even when the new path fails
  // to open.
  return OpenPath(*selected) ? 0 : kStatusTokenNotFound;
}

void OvixDevice::RecordOpenedApplication(std::uint8_t application,
                                         std::span<const std::uint8_t> reply) {
  // A reply shorter than six bytes is padded with zeros and a longer one is cut: 12 34 gives the
  // number text "123400000000".
  std::array<std::uint8_t, TokenSnapshot::kIdentityLength> identity{};
  std::copy_n(reply.begin(), std::min(reply.size(), identity.size()), identity.begin());
  std::string number_text = BytesToHex(identity);
  std::lock_guard guard(snapshot_lock_);
  snapshot_.identity = identity;
  snapshot_.number_text = std::move(number_text);
  snapshot_.application = application;
}

void OvixDevice::ForgetApplication() {
  std::lock_guard guard(snapshot_lock_);
  // Identity and number text stay; only the application is marked as not open.
  snapshot_.application = TokenSnapshot::kNoApplication;
}

void OvixDevice::RecordSelectedInvoiceType(std::uint8_t type, const InvoiceTypeParameters& parameters) {
  std::lock_guard guard(snapshot_lock_);
  snapshot_.invoice_type = type;
  snapshot_.type_parameters = parameters;
}

TokenSnapshot OvixDevice::Snapshot() const {
  std::lock_guard guard(snapshot_lock_);
  return snapshot_;
}

// The base class renews only its own lock. Without the second step, a snapshot lock held by
// another thread at the fork would block the child for good.
void OvixDevice::RenewLockInChild() {
  ScsiChannel::RenewLockInChild();
  new (&snapshot_lock_) std::mutex;
}

std::uint32_t OvixDevice::Transfer(CommandBlock& block, std::span<const std::uint8_t> data, DataTrace trace) {
  // The check byte depends on the data, so it must be set before the block's bytes are taken for
  // the request.
  block.SetCheckByte(data);
  std::size_t received = 0;
  return Exchange(
      {.block = block.Bytes(), .direction = Direction::kToToken, .outgoing = data, .incoming = {}, .trace = trace},
      received);
}

std::uint32_t OvixDevice::Transfer(CommandBlock& block, std::span<std::uint8_t> buffer, std::size_t& received,
                                   DataTrace trace, std::size_t room) {
  // `buffer` bounds what can be stored and `room` what the caller still accepts. The default room
  // never binds, because the channel refuses buffers above kMaxDataPhase.
  return Exchange({.block = block.Bytes(), .direction = Direction::kFromToken, .outgoing = {}, .incoming = buffer,
                   .trace = trace, .room = room},
                  received);
}

std::uint32_t OvixDevice::WriteCommand(Command code, std::uint8_t p1, std::uint8_t p2,
                                       std::span<const std::uint8_t> data, DataTrace trace) {
  CommandBlock block(code, p1, p2);
  return Transfer(block, data, trace);
}

std::uint32_t OvixDevice::ReadCommand(Command code, std::uint8_t p1, std::uint8_t p2,
                                      std::span<std::uint8_t> buffer, std::size_t& received, DataTrace trace) {
  CommandBlock block(code, p1, p2);
  return Transfer(block, buffer, received, trace);
}

std::uint32_t OvixDevice::ReadReply(Command code, std::uint8_t p1, std::size_t offered,
                                     std::vector<std::uint8_t>& reply) {
  reply.assign(offered, 0);
  std::size_t received = 0;
  std::uint32_t status = ReadCommand(code, p1, 0, reply, received);
  // Status 0 means the channel found the count within the buffer, so this resize can only shrink
  // the reply.
  reply.resize(status == 0 ? received : 0);
  return status;
}

std::uint32_t OvixDevice::UpdateInvoType(std::uint8_t p1, std::uint8_t byte3,
                                         std::span<const std::uint8_t> data) {
  CommandBlock block(Command::kUpdateInvoType, p1);
  block.SetByte(3, byte3);
  return Transfer(block, data);
}

std::uint32_t OvixDevice::QueryInvo(std::uint8_t mode, std::uint8_t parameter,
                                    std::span<const std::uint8_t> request, std::string& hex) {
  // These modes send a request first and leave the answer as the pending result.
  if (mode == 0 || mode == 1 || mode == 16 || mode == 33) {
    CommandBlock block(Command::kQueryInvo, mode);
    block.SetByte(3, parameter);
    // A refused request returns at once, with `hex` untouched. Once the long read has started,
    // `hex` is assigned even if a later part fails.
    if (std::uint32_t status = Transfer(block, request); status != 0) return status;
    return LongRead(CommandBlock(Command::kReadResult, 0, 1), kMaxLongReadLength, hex);
  }
  return LongRead(CommandBlock(Command::kQueryInvo, mode, parameter), kMaxLongReadLength, hex);
}

std::uint32_t OvixDevice::ReadCommonData(std::span<const std::uint8_t, 12> selector,
                                         const PartReceiver& receive) {
  CommandBlock block(Command::kReadCommonData, 0, 1);
  // The twelve selector bytes take positions 2 to 13 of the block, replacing whatever the
  // constructor put there.
  for (std::size_t i = 0; i < selector.size(); ++i) block.SetByte(2 + i, selector[i]);
  return LongRead(block, kMaxLongReadLength, receive);
}

}  // namespace ovix
