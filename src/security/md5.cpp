#include "security/md5.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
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

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string Md5OfUpperCased(std::string_view text) {
  UpperCasedMd5 md5;
  md5.Add(text);
  return md5.Finish();
}

std::optional<std::string> Md5OfUpperCasedFile(const char* path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, "rb"));
  if (!file) return std::nullopt;
  UpperCasedMd5 md5;
  // On the heap: a caller's thread may have a small stack.
  std::vector<char> piece(65536);
  for (;;) {
    std::size_t length = std::fread(piece.data(), 1, piece.size(), file.get());
    const void* zero = std::memchr(piece.data(), 0, length);
    if (zero != nullptr) length = static_cast<const char*>(zero) - piece.data();
    md5.Add({piece.data(), length});
    if (zero != nullptr || std::feof(file.get())) break;
    // A directory opens but cannot be read: it names no text.
    if (std::ferror(file.get())) return std::nullopt;
  }
  return md5.Finish();
}

}  // namespace ovix
