// The one object through which the library talks to the token: selection and
// opening, command blocks with their check byte, the command set with its long
// transfers, and the values that identify the open token.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/command_block.h"
#include "device/scsi_channel.h"
#include "invoice/invoice_type_parameters.h"

namespace ovix {

inline constexpr std::uint32_t kStatusTokenNotFound = 0xF101;

// What the library holds of the open token and of the invoice type selected on it. An
// operation takes one copy while other threads may open or select meanwhile, so that
// what it sends and how it splits the replies belong to one opening and one selection.
struct TokenSnapshot {
  static constexpr std::size_t kIdentityLength = 6;
  static constexpr std::uint8_t kNoApplication = 255;

  std::array<std::uint8_t, kIdentityLength> identity{};
  // The identity as 12 upper-case digits: the disk number that proxy requests carry.
  std::string number_text;
  std::uint8_t application = kNoApplication;
  // The invoice type selected last and its sizes.
  std::uint8_t invoice_type = kNoInvoiceTypeSelected;
  InvoiceTypeParameters type_parameters;
};

class OvixDevice : public ScsiChannel {
 public:
  using ScsiChannel::ScsiChannel;

  // Opens the `index`-th token (from 0) whose upper-cased path contains every given
  // substring. 0, or kStatusTokenNotFound; a token already open stays open when no
  // path matches.
  std::uint32_t SelectAndOpen(std::optional<std::string_view> first,
                              std::optional<std::string_view> second,
                              std::optional<std::string_view> third, std::size_t index);

  // Records what the open-application reply says about the token.
  void RecordOpenedApplication(std::uint8_t application, std::span<const std::uint8_t> reply);
  void ForgetApplication();
  void RecordSelectedInvoiceType(std::uint8_t type, const InvoiceTypeParameters& parameters);
  TokenSnapshot Snapshot() const;

  // The channel's lock and the snapshot's (see ScsiChannel::RenewLockInChild).
  void RenewLockInChild();

  // Single exchanges. Transfer puts the check byte of outgoing data into the block.
  std::uint32_t Transfer(CommandBlock& block, std::span<const std::uint8_t> data,
                         DataTrace trace = DataTrace::kInClear);
  // A read keeps at most `room` bytes of the reply (see ExchangeRequest).
  std::uint32_t Transfer(CommandBlock& block, std::span<std::uint8_t> buffer, std::size_t& received,
                         DataTrace trace = DataTrace::kInClear, std::size_t room = kMaxDataPhase);
  std::uint32_t WriteCommand(Command code, std::uint8_t p1, std::uint8_t p2,
                             std::span<const std::uint8_t> data = {}, DataTrace trace = DataTrace::kInClear);
  std::uint32_t ReadCommand(Command code, std::uint8_t p1, std::uint8_t p2, std::span<std::uint8_t> buffer,
                            std::size_t& received, DataTrace trace = DataTrace::kInClear);
  // A read offering `offered` bytes; `reply` keeps what came. A failed read keeps
  // nothing: the count it gives may be what a reply too long for the buffer claimed,
  // whatever its size.
  std::uint32_t ReadReply(Command code, std::uint8_t p1, std::size_t offered, std::vector<std::uint8_t>& reply);

  // Data of any length with a command that takes continuation parts.
  std::uint32_t LongWrite(Command code, std::uint8_t p1, std::span<const std::uint8_t> data);
  // The most a long read can deliver: its first part and 10001 continuations, all full.
  static constexpr std::size_t kMaxLongReadLength = 10002 * kMaxDataPhase;
  // Runs `first` and its continuation reads, handing each part to `receive` in order as
  // it arrives. A part that would take the data past `max_length` bytes ends the read
  // with kStatusReplyCheckFailed before it is handed on, and no further part is asked for.
  using PartReceiver = std::function<void(std::span<const std::uint8_t> part)>;
  std::uint32_t LongRead(CommandBlock first, std::size_t max_length, const PartReceiver& receive);
  // The same, leaving the hex text of all parts in `hex`, written once when they have all
  // come, so that the text never grows by copies of itself.
  std::uint32_t LongRead(CommandBlock first, std::size_t max_length, std::string& hex);

  // The commands whose blocks carry more than code, P1 and P2.
  std::uint32_t UpdateInvoType(std::uint8_t p1, std::uint8_t byte3, std::span<const std::uint8_t> data);
  std::uint32_t QueryInvo(std::uint8_t mode, std::uint8_t parameter,
                          std::span<const std::uint8_t> request, std::string& hex);
  std::uint32_t ReadCommonData(std::span<const std::uint8_t, 12> selector, const PartReceiver& receive);

 private:
  // Held only to copy the snapshot in or out, never across an exchange.
  mutable std::mutex snapshot_lock_;
  TokenSnapshot snapshot_;
};

}  // namespace ovix
