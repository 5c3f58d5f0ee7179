// What the transfer and proxy benchmarks share: a running ovix-sim with one token opened
// through the library, a raw client of the same token socket and proxy port, and the
// library's log volume, so that each library call has a baseline doing the same work
// without the library in the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "integration/sim_world.h"
#include "support/temporary_directory.h"

namespace ovix::bench {

// One ovix-sim with a provisioned token, the library pointed at it and the token opened
// with its PIN checked. Its log directories are the temporary directory and, as the
// library derives it, the one beside this program, which is emptied at both ends.
class BenchWorld {
 public:
  BenchWorld();
  BenchWorld(const BenchWorld&) = delete;
  BenchWorld& operator=(const BenchWorld&) = delete;
  ~BenchWorld();

  const integration::ProvisionedToken& token() const { return token_; }
  const std::filesystem::path& socket_path() const { return socket_; }
  int proxy_port() const { return simulator_->port(); }
  // Bytes in the library's day files, both directories together.
  std::uintmax_t LogBytes() const;

 private:
  testing::TemporaryDirectory directory_;
  std::filesystem::path socket_;
  integration::ProvisionedToken token_;
  std::unique_ptr<integration::SimulatorProcess> simulator_;
};

// The token socket spoken directly: one connection that has opened the world's token.
class RawToken {
 public:
  explicit RawToken(const std::filesystem::path& socket);
  RawToken(const RawToken&) = delete;
  RawToken& operator=(const RawToken&) = delete;
  ~RawToken();

  // One exchange; the token's status word (0 without sense). Data from the token lands
  // in `incoming`, and `received` says how much came.
  std::uint32_t Write(std::span<const std::uint8_t> block, std::span<const std::uint8_t> data);
  std::uint32_t Read(std::span<const std::uint8_t> block, std::span<std::uint8_t> incoming,
                     std::size_t& received);

 private:
  void Send(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data);
  void Receive(std::span<std::uint8_t> bytes);
  std::uint32_t ReceiveStatus(std::uint32_t& delivered);

  int descriptor_ = -1;
};

// A loopback TCP connection to the proxy: posts a request and reads to the end marker.
class RawProxy {
 public:
  explicit RawProxy(int port);
  RawProxy(const RawProxy&) = delete;
  RawProxy& operator=(const RawProxy&) = delete;
  ~RawProxy();

  // The reply's bytes.
  std::string Post(std::string_view request);

 private:
  int descriptor_ = -1;
};

// Appends to one file with plain write calls: what the library's log costs at the least.
// The file goes with it.
class PlainLog {
 public:
  explicit PlainLog(std::filesystem::path file);
  PlainLog(const PlainLog&) = delete;
  PlainLog& operator=(const PlainLog&) = delete;
  ~PlainLog();

  void Write(std::string_view bytes);

 private:
  std::filesystem::path file_;
  int descriptor_ = -1;
};

// Removes the library's LOG folder beside this program with all it holds, so that a
// benchmark leaves no day files behind.
void RemoveProgramLog();

}  // namespace ovix::bench
