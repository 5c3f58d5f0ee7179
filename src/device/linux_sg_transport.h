// Tokens attached to this host, found in sysfs and driven through the SCSI generic
// driver's sg_io_hdr interface.
#pragma once

#include <scsi/sg.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "device/transport.h"

namespace ovix {

// A command is submitted once with write(2) and its reply collected with read(2): unlike
// the SG_IO ioctl, which the driver abandons on a signal and the kernel may then restart,
// a signal here interrupts only the waiting, never the command.
class LinuxSgTransport final : public Transport {
 public:
  static constexpr std::chrono::milliseconds kCommandTimeout{600000};
  // The driver ends a command at its time-out; its error handling may take a while longer.
  static constexpr std::chrono::milliseconds kReplyWait = kCommandTimeout + std::chrono::seconds(30);

  // The roots are parameters so that discovery can be shown on a made-up tree, and the
  // reply wait so that a node that never answers can be shown in a test.
  explicit LinuxSgTransport(std::filesystem::path sysfs_class = "/sys/class/scsi_generic",
                            std::filesystem::path device_dir = "/dev",
                            std::chrono::milliseconds reply_wait = kReplyWait);

  bool List(std::vector<std::string>& paths) override;
  int Open(std::string_view path) override;
  bool Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) override;
  void Close(int descriptor) override;

 private:
  bool RunCommand(int descriptor, sg_io_hdr_t& header, const Deadline& call_deadline);
  bool IsAbandoned(int descriptor);
  void Abandon(int descriptor);

  std::filesystem::path sysfs_class_;
  std::filesystem::path device_dir_;
  std::chrono::milliseconds reply_wait_;
  std::atomic<int> next_pack_id_{0};
  // Descriptors with a command whose reply never came. The driver still holds the
  // caller's buffers for it, so nothing more is read from them: a late reply would be
  // copied into memory that belongs to someone else by then. Only closing frees them.
  // Exchange and Close, its only users, never run at once (transport.h).
  std::vector<int> abandoned_;
};

// Judges a completed SG_IO header: true when the command reached the token and its
// outcome (good, or a check condition with sense data) can be read. On true, fills
// the sense bytes actually written and the transferred count.
bool ReadSgReply(const sg_io_hdr_t& header, std::span<const std::uint8_t> sense_area,
                 ExchangeReply& reply);

}  // namespace ovix
