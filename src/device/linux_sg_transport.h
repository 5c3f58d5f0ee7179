// Tokens attached to this host, found in sysfs and driven through the SCSI generic
// driver's SG_IO.
#pragma once

#include <scsi/sg.h>

#include <filesystem>

#include "device/transport.h"

namespace ovix {

class LinuxSgTransport final : public Transport {
 public:
  // The roots are parameters so that discovery can be shown on a made-up tree.
  explicit LinuxSgTransport(std::filesystem::path sysfs_class = "/sys/class/scsi_generic",
                            std::filesystem::path device_dir = "/dev");

  bool List(std::vector<std::string>& paths) override;
  int Open(std::string_view path) override;
  bool Exchange(int descriptor, const ExchangeRequest& request, ExchangeReply& reply) override;
  void Close(int descriptor) override;

 private:
  std::filesystem::path sysfs_class_;
  std::filesystem::path device_dir_;
};

// Judges a completed SG_IO header: true when the command reached the token and its
// outcome (good, or a check condition with sense data) can be read. On true, fills
// the sense bytes actually written and the transferred count.
bool ReadSgReply(const sg_io_hdr_t& header, std::span<const std::uint8_t> sense_area,
                 ExchangeReply& reply);

}  // namespace ovix
