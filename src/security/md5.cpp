#include "security/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "frame/ascii.h"
#include "frame/hex_text.h"

namespace ovix {
namespace {

// One context per digest: nothing is shared between threads.
class UpperCasedMd5 {
 public:
  UpperCasedMd5() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
      throw std::runtime_error("MD5 digest unavailable");
    }
  }

  void Add(std::string_view piece) {
    std::string upper = AsciiUpper(piece);
    if (EVP_DigestUpdate(context_.get(), upper.data(), upper.size()) != 1) {
      throw std::runtime_error("MD5 update failed");
    }
  }

  std::string Finish() {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
      throw std::runtime_error("MD5 final failed");
    }
    return BytesToHex(digest);
  }

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

class ReadOnlyFile {
 public:
  // Non-blocking, so that a FIFO in the file's place cannot hold the caller; it is then
  // refused anyway, as is anything else that is not a plain file.
  explicit ReadOnlyFile(const char* path) : descriptor_(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat status {};
    if (descriptor_ >= 0 && (fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))) {
      ::close(std::exchange(descriptor_, -1));
    }
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  bool IsOpen() const { return descriptor_ >= 0; }

  // The count read, 0 at the end, -1 on failure.
  ssize_t Read(std::span<char> piece) {
    ssize_t count;
    do {
      count = ::read(descriptor_, piece.data(), piece.size());
    } while (count < 0 && errno == EINTR);
    return count;
  }

 private:
  int descriptor_;
};

}  // namespace

std::string Md5OfUpperCased(std::string_view text) {
  UpperCasedMd5 md5;
  md5.Add(text);
  return md5.Finish();
}

std::optional<std::string> Md5OfUpperCasedFile(const char* path) {
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return std::nullopt;
  UpperCasedMd5 md5;
  // On the heap: a caller's thread may have a small stack.
  std::vector<char> piece(65536);
  for (;;) {
    ssize_t count = file.Read(piece);
    if (count < 0) return std::nullopt;
    auto length = static_cast<std::size_t>(count);
    const void* zero = std::memchr(piece.data(), 0, length);
    if (zero != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(zero) - piece.data());
    md5.Add({piece.data(), length});
    if (zero != nullptr || count == 0) break;
  }
  return md5.Finish();
}

}  // namespace ovix
