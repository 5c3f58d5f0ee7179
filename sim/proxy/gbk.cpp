/*
 * Runs text through iconv, both to check that bytes are GBK and to write UTF-8 names in GBK. Each
 * call opens its own Conversion, so calls share no state.
 */
#include "proxy/gbk.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace ovix::sim::proxy {
namespace {

class Conversion {
 public:
  Conversion(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    // Throwing from the constructor keeps the destructor from closing a handle that was never
    // opened.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv has no ") + from);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion() { iconv_close(handle_); }

  // Nothing when the text holds a byte sequence that is not a character, or ends inside one.
  std::optional<std::string> Convert(std::string_view text) {
    std::string converted;
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    std::array<char, 4096> buffer;
    while (in_left > 0) {
      char* out = buffer.data();
      std::size_t out_left = buffer.size();
      const bool stopped = iconv(handle_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1);
      converted.append(buffer.data(), buffer.size() - out_left);
      // E2BIG only means the buffer is full: iconv has advanced the input, and the next pass goes
      // on from there. Empty text skips the loop and converts to an empty string.
      if (stopped && errno != E2BIG) return std::nullopt;
    }
    return converted;
  }

 private:
  iconv_t handle_;
};

}  // namespace

bool IsGbk(std::string_view bytes) { return Conversion("UTF-8", "GBK").Convert(bytes).has_value(); }

std::string ToGbk(std::string_view utf8) {
  std::optional<std::string> gbk = Conversion("GBK", "UTF-8").Convert(utf8);
  if (!gbk) throw std::logic_error("no GBK form for a name");
  return *gbk;
}

}  // namespace ovix::sim::proxy
