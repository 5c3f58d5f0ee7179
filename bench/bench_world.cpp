/*
 * Sets up a simulator with the library connected to it, and speaks the token and proxy protocols
 * over plain sockets for comparison. Both raw clients send through one gathering loop, and
 * failures surface as exceptions carrying a short label. On the token socket each request is
 * answered in full before the next, so every reply must be read to its last byte or the following
 * one is misread.
 */
#include "bench/bench_world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "log/host_program.h"
#include "ovixbase.h"

namespace ovix::bench {
namespace {

constexpr std::string_view kEndMarker = "<!--OVER-->";
constexpr const char* kPin = "20261222";

// For a program at /x/bench this gives /x/LOG/_Ovix_log.
std::filesystem::path ProgramLogDirectory() {
  return std::filesystem::path(HostProgramPath()).parent_path() / "LOG" / "_Ovix_log";
}

std::uintmax_t FileBytes(const std::filesystem::path& directory) {
  std::error_code error;
  std::uintmax_t total = 0;
  // A directory that cannot be opened gives the end iterator, so a log folder not yet created
  // counts as 0 bytes.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// Blocking sends of the header and the data behind it, as the library sends them.
void SendAll(int descriptor, std::span<const std::uint8_t> header, std::span<const std::uint8_t> data) {
  // iovec has no const form; sendmsg only reads through these pointers.
  std::array<iovec, 2> storage{{{const_cast<std::uint8_t*>(header.data()), header.size()},
                                {const_cast<std::uint8_t*>(data.data()), data.size()}}};
  std::span<iovec> parts(storage);
  while (!parts.empty()) {
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    // MSG_NOSIGNAL turns a closed peer into an error that Require can throw, where SIGPIPE would
    // end the process.
    ssize_t sent = sendmsg(descriptor, &message, MSG_NOSIGNAL);
    Require(sent >= 0, "send");
    auto count = static_cast<std::size_t>(sent);
    // Drops the parts sent in full, then shortens the one cut off. With a 10-byte header and 100
    // bytes of data, a send of 30 drops the header and leaves 80 bytes from offset 20. Since 0 >=
    // 0 holds, an empty data part is dropped too and cannot keep the loop running.
    while (!parts.empty() && count >= parts.front().iov_len) {
      count -= parts.front().iov_len;
      parts = parts.subspan(1);
    }
    if (count > 0) {
      parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + count;
      parts.front().iov_len -= count;
    }
  }
}

void ReceiveAll(int descriptor, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t received = recv(descriptor, bytes.data(), bytes.size(), 0);
    // A result of 0 means the peer closed the stream, which is as fatal here as an error, since
    // the bytes still due will never come.
    Require(received > 0, "receive");
    bytes = bytes.subspan(static_cast<std::size_t>(received));
  }
}

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so {0x34, 0x12} gives 0x1234. Four bytes at most fit the
  // result.
  for (std::size_t index = bytes.size(); index-- > 0;) value = value << 8 | bytes[index];
  return value;
}

}  // namespace

// The parent is the LOG folder itself, so anything else stored in it goes as well.
void RemoveProgramLog() { std::filesystem::remove_all(ProgramLogDirectory().parent_path()); }

BenchWorld::BenchWorld() : socket_(directory_.path() / "token.sock") {
  RemoveProgramLog();
  // Set before the first library call, so that the log lands in the temporary directory that
  // LogBytes counts.
  setenv("XDG_STATE_HOME", directory_.path().c_str(), 1);
  const std::filesystem::path state = directory_.path() / "state.db";
  // The token is provisioned in the state file before the simulator is started on it, and the port
  // passed to OX_SetAddr exists only once the simulator does.
  token_ = integration::ProvisionToken(state, kPin);
  simulator_ = std::make_unique<integration::SimulatorProcess>(state, socket_);
  setenv("OVIX_TOKEN_SIM", socket_.c_str(), 1);
  char address[] = "127.0.0.1";
  char path[] = "/";
  OX_SetAddr(address, simulator_->port(), path);
  char identity[513] = {};
  Require(OX_OpenApp(0, identity) == 0, "OX_OpenApp");
  Require(OX_CheckPIN(token_.pin.c_str()) == 0, "OX_CheckPIN");
}

BenchWorld::~BenchWorld() {
  // The library closes its side while the simulator can still answer; the program's log goes last,
  // after the calls that might add to it.
  OX_CloseApp();
  OX_DisconnectProxy();
  simulator_.reset();
  unsetenv("OVIX_TOKEN_SIM");
  RemoveProgramLog();
}

std::uintmax_t BenchWorld::LogBytes() const {
  return FileBytes(directory_.path() / "_Ovixlog") + FileBytes(ProgramLogDirectory());
}

RawToken::RawToken(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that the zeroed address keeps a terminating null after the path.
  Require(socket.native().size() < sizeof address.sun_path, "socket path too long");
  std::ranges::copy(socket.native(), address.sun_path);
  descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(descriptor_ >= 0 && connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
          "connect to the token socket");
  const std::uint8_t list = 0x01;
  Send({&list, 1}, {});
  std::array<std::uint8_t, 5> listed;  // result, count, length of the first text
  Receive(listed);
  Require(listed[0] == 0 && LittleEndian(std::span(listed).subspan(1, 2)) >= 1, "LIST");
  // The open request is a code byte, the two length bytes as they were listed, and the text. A
  // listed length of 5 makes 8 bytes, with the text received straight into place from offset 3.
  std::vector<std::uint8_t> open(3 + LittleEndian(std::span(listed).subspan(3, 2)));
  open[0] = 0x02;
  std::copy(listed.begin() + 3, listed.end(), open.begin() + 1);
  Receive(std::span(open).subspan(3));
  Send(open, {});
  std::uint8_t opened = 1;
  Receive({&opened, 1});
  Require(opened == 0, "OPEN");
}

RawToken::~RawToken() { ::close(descriptor_); }

void RawToken::Send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data) {
  SendAll(descriptor_, header, data);
}

void RawToken::Receive(std::span<std::uint8_t> bytes) { ReceiveAll(descriptor_, bytes); }

std::uint32_t RawToken::ReceiveStatus(std::uint32_t& delivered) {
  std::array<std::uint8_t, 2> head;  // result, sense length
  Receive(head);
  Require(head[0] == 0, "EXCHANGE refused");
  std::array<std::uint8_t, 96> sense;
  // Exactly the announced sense length is taken, as the four length bytes follow directly behind
  // it.
  Receive(std::span(sense).first(head[1]));
  std::array<std::uint8_t, 4> length;
  Receive(length);
  delivered = LittleEndian(length);
  // The status word is bytes 12 and 13, high byte first: 0x69 and 0x84 give 0x6984. Shorter sense
  // does not reach them and counts as 0.
  return head[1] >= 14 ? static_cast<std::uint32_t>(sense[12] << 8 | sense[13]) : 0;
}

namespace {

std::vector<std::uint8_t> ExchangeHeader(std::uint8_t direction, std::span<const std::uint8_t> block,
                                         std::size_t data_length) {
  std::vector<std::uint8_t> header{0x03, direction, static_cast<std::uint8_t>(block.size())};
  header.insert(header.end(), block.begin(), block.end());
  // Lowest byte first: 65536 goes out as 00 00 01 00. For a read this is the room offered, not
  // data that follows.
  for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<std::uint8_t>(data_length >> shift));
  return header;
}

}  // namespace

std::uint32_t RawToken::Write(std::span<const std::uint8_t> block, std::span<const std::uint8_t> data) {
  Send(ExchangeHeader(0, block, data.size()), data);
  std::uint32_t delivered = 0;
  // A write's reply carries a delivered length too; it is read to keep the stream in step and then
  // ignored.
  return ReceiveStatus(delivered);
}

std::uint32_t RawToken::Read(std::span<const std::uint8_t> block, std::span<std::uint8_t> incoming,
                             std::size_t& received) {
  Send(ExchangeHeader(1, block, incoming.size()), {});
  std::uint32_t delivered = 0;
  std::uint32_t status = ReceiveStatus(delivered);
  // Checked before first(), whose behaviour is undefined for a count beyond the span. The data is
  // then read whatever the status, so callers get both.
  Require(delivered <= incoming.size(), "reply longer than offered");
  Receive(incoming.first(delivered));
  received = delivered;
  return status;
}

RawProxy::RawProxy(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(descriptor_ >= 0 && connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
          "connect to the proxy");
}

RawProxy::~RawProxy() { ::close(descriptor_); }

std::string RawProxy::Post(std::string_view request) {
  SendAll(descriptor_, {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, {});
  std::string reply;
  std::array<char, 16384> scratch;
  // Searches the whole reply after each read, because the marker may be split across two of them.
  // The connection stays open for the next Post, so the end of the stream cannot mark the end of a
  // reply.
  while (reply.find(kEndMarker) == std::string::npos) {
    ssize_t received = recv(descriptor_, scratch.data(), scratch.size(), 0);
    Require(received > 0, "proxy reply");
    reply.append(scratch.data(), static_cast<std::size_t>(received));
  }
  return reply;
}

PlainLog::PlainLog(std::filesystem::path file)
    : file_(std::move(file)), descriptor_(open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
  Require(descriptor_ >= 0, "open the plain log");
}

PlainLog::~PlainLog() {
  ::close(descriptor_);
  std::filesystem::remove(file_);
}

void PlainLog::Write(std::string_view bytes) {
  // A short write counts as a failure and is not resumed, so each call that returns has cost
  // exactly one system call.
  Require(write(descriptor_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
}

}  // namespace ovix::bench
