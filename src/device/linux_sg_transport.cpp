#include "device/linux_sg_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "frame/deadline.h"

namespace ovix {
namespace {

constexpr std::string_view kNodePrefix = "sg";
constexpr std::size_t kMaxAttributeLength = 256;

constexpr unsigned kDriverStatusMask = 0x0f;
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kScsiStatusMask = 0x7e;
constexpr unsigned kScsiGood = 0x00;
constexpr unsigned kScsiCheckCondition = 0x02;

// The number N of an entry named sgN, or nothing for any other name.
std::optional<unsigned long> NodeNumber(std::string_view name) {
  if (!name.starts_with(kNodePrefix)) return std::nullopt;
  std::string_view digits = name.substr(kNodePrefix.size());
  const char* last = digits.data() + digits.size();
  unsigned long number = 0;
  auto [end, error] = std::from_chars(digits.data(), last, number);
  if (digits.empty() || error != std::errc() || end != last) return std::nullopt;
  return number;
}

// The sgN entries in the kernel's numbering, which is not the directory's order.
std::optional<std::vector<std::string>> NodeNames(const std::filesystem::path& sysfs_class) {
  std::error_code error;
  std::filesystem::directory_iterator entry(sysfs_class, error);
  if (error) return std::nullopt;
  std::vector<std::pair<unsigned long, std::string>> numbered;
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (std::optional<unsigned long> number = NodeNumber(name)) {
      numbered.emplace_back(*number, std::move(name));
    }
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [number, name] : numbered) names.push_back(std::move(name));
  return names;
}

// Non-blocking and bounded, so that an odd file where an attribute should be (a FIFO,
// a runaway file) can neither stall discovery nor flood the path text.
std::string ReadAttribute(const std::filesystem::path& file) {
  int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string text(kMaxAttributeLength, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    ssize_t count = ::read(descriptor, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    length += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  text.resize(length);
  return text;
}

// The kernel pads INQUIRY strings with blanks and ends every attribute with a newline.
std::string InquiryString(const std::filesystem::path& file) {
  std::string text = ReadAttribute(file);
  text.erase(text.find_last_not_of(" \t\n") + 1);
  return text;
}

std::string IdentificationPath(const std::filesystem::path& node,
                               const std::filesystem::path& device) {
  return node.string() + "#ven_" + InquiryString(device / "vendor") + "&prod_" +
         InquiryString(device / "model") + "&rev_" + InquiryString(device / "rev");
}

struct DataPhase {
  void* buffer = nullptr;
  std::size_t length = 0;
  int direction = SG_DXFER_NONE;
};

// The header's pointers are not const, but the driver only reads the command block
// and a TO_DEV buffer.
std::uint8_t* DriverPointer(std::span<const std::uint8_t> bytes) {
  return const_cast<std::uint8_t*>(bytes.data());
}

DataPhase DataPhaseOf(const ExchangeRequest& request) {
  DataPhase phase =
      request.direction == Direction::kToToken
          ? DataPhase{DriverPointer(request.outgoing), request.outgoing.size(), SG_DXFER_TO_DEV}
          : DataPhase{request.incoming.data(), request.incoming.size(), SG_DXFER_FROM_DEV};
  // A direction promises the adapter a data phase; an empty one is announced as none.
  if (phase.length == 0) return {};
  return phase;
}

sg_io_hdr_t RequestHeader(const ExchangeRequest& request, const DataPhase& phase,
                          std::span<std::uint8_t, kMaxSenseLength> sense_area) {
  sg_io_hdr_t header{};
  header.interface_id = 'S';
  header.dxfer_direction = phase.direction;
  header.cmd_len = static_cast<unsigned char>(request.block.size());
  header.mx_sb_len = static_cast<unsigned char>(sense_area.size());
  header.dxfer_len = static_cast<unsigned int>(phase.length);
  header.dxferp = phase.buffer;
  header.cmdp = DriverPointer(request.block);
  header.sbp = sense_area.data();
  header.timeout = static_cast<unsigned>(LinuxSgTransport::kCommandTimeout.count());
  return header;
}

// The driver takes the whole header or nothing: an interrupted write submitted nothing
// and may be repeated.
bool Submit(int descriptor, const sg_io_hdr_t& header) {
  ssize_t written;
  do {
    written = ::write(descriptor, &header, sizeof header);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(sizeof header);
}

enum class Collected { kReply, kNotYet, kFailed };

Collected CollectOne(int descriptor, sg_io_hdr_t& completed) {
  completed = {};
  ssize_t count = ::read(descriptor, &completed, sizeof completed);
  if (count == static_cast<ssize_t>(sizeof completed)) return Collected::kReply;
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Collected::kNotYet;
  return Collected::kFailed;
}

bool CommandCompleted(const sg_io_hdr_t& header) {
  if (header.host_status != 0) return false;
  unsigned driver = header.driver_status & kDriverStatusMask;
  if (driver != 0 && driver != kDriverSense) return false;
  unsigned status = header.status & kScsiStatusMask;
  if (status == kScsiGood) return true;
  // A check condition without sense would read as success one level up.
  return status == kScsiCheckCondition && header.sb_len_wr > 0;
}

// Drivers disagree on resid: some report it negative, some above the buffer.
std::size_t TransferredLength(const sg_io_hdr_t& header) {
  std::int64_t delivered = std::int64_t{header.dxfer_len} - std::int64_t{header.resid};
  return static_cast<std::size_t>(std::clamp<std::int64_t>(delivered, 0, header.dxfer_len));
}

}  // namespace

LinuxSgTransport::LinuxSgTransport(std::filesystem::path sysfs_class,
                                   std::filesystem::path device_dir,
                                   std::chrono::milliseconds reply_wait)
    : sysfs_class_(std::move(sysfs_class)), device_dir_(std::move(device_dir)), reply_wait_(reply_wait) {}

bool LinuxSgTransport::List(std::vector<std::string>& paths) {
  std::optional<std::vector<std::string>> names = NodeNames(sysfs_class_);
  if (!names) return false;
  for (const std::string& name : *names) {
    paths.push_back(IdentificationPath(device_dir_ / name, sysfs_class_ / name / "device"));
  }
  return true;
}

// Only an sg node may be opened: a path is text from the caller, and this open must
// never become a way to reach any other file.
int LinuxSgTransport::Open(std::string_view path) {
  std::string_view node = path.substr(0, path.find('#'));
  std::string directory = (device_dir_ / "").string();
  if (!node.starts_with(directory) || !NodeNumber(node.substr(directory.size()))) return -1;
  // O_NONBLOCK makes the open fail at once instead of waiting while another program
  // holds the node exclusively, and lets a reply be collected only once it is there.
  int descriptor;
  do {
    descriptor = ::open(std::string(node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

bool LinuxSgTransport::Exchange(int descriptor, const ExchangeRequest& request,
                                ExchangeReply& reply) {
  DataPhase phase = DataPhaseOf(request);
  if (request.block.empty() || request.block.size() > kMaxBlockLength ||
      phase.length > kMaxDataPhase) {
    return false;
  }
  // A real token's records stay ahead of its command, so that their times mark its start.
  if (request.announce) request.announce();
  std::array<std::uint8_t, kMaxSenseLength> sense_area{};
  sg_io_hdr_t header = RequestHeader(request, phase, sense_area);
  if (!RunCommand(descriptor, header, request.deadline)) return false;
  return ReadSgReply(header, sense_area, reply);
}

// Replies are matched by pack id: another user of the same open node (a forked child)
// may collect ours, and theirs must never pass for ours.
bool LinuxSgTransport::RunCommand(int descriptor, sg_io_hdr_t& header, const Deadline& call_deadline) {
  if (IsAbandoned(descriptor)) return false;
  header.pack_id = next_pack_id_.fetch_add(1, std::memory_order_relaxed);
  if (!Submit(descriptor, header)) return false;
  const Deadline deadline = std::min(call_deadline, Deadline(reply_wait_));
  for (;;) {
    sg_io_hdr_t completed;
    switch (CollectOne(descriptor, completed)) {
      case Collected::kReply:
        if (completed.pack_id != header.pack_id) continue;
        header = completed;
        return true;
      case Collected::kNotYet:
        if (WaitForDescriptor(descriptor, POLLIN, deadline)) continue;
        break;
      case Collected::kFailed:
        break;
    }
    Abandon(descriptor);
    return false;
  }
}

bool LinuxSgTransport::IsAbandoned(int descriptor) {
  return std::find(abandoned_.begin(), abandoned_.end(), descriptor) != abandoned_.end();
}

void LinuxSgTransport::Abandon(int descriptor) { abandoned_.push_back(descriptor); }

void LinuxSgTransport::Close(int descriptor) {
  if (descriptor < 0) return;
  std::erase(abandoned_, descriptor);
  ::close(descriptor);
}

bool ReadSgReply(const sg_io_hdr_t& header, std::span<const std::uint8_t> sense_area,
                 ExchangeReply& reply) {
  if (!CommandCompleted(header)) return false;
  std::size_t written = std::min({std::size_t{header.sb_len_wr}, std::size_t{header.mx_sb_len},
                                  kMaxSenseLength, sense_area.size()});
  std::copy_n(sense_area.begin(), written, reply.sense.begin());
  reply.sense_length = written;
  reply.transferred = TransferredLength(header);
  return true;
}

}  // namespace ovix
