/*
 * Reads the charset from the environment's locale, and converts GBK to UTF-8 through iconv.
 * GbkToUtf8 drives one Converter in a loop: each pass converts as far as it can and shortens the
 * view to what is left, then one byte is replaced and the next pass resumes behind it.
 */
#include "core/gbk_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "core/tool_error.h"

namespace ovix::tool {
namespace {

class Converter {
 public:
  Converter() : descriptor_(iconv_open("UTF-8", "GBK")) {
    if (descriptor_ == reinterpret_cast<iconv_t>(-1)) throw ToolError("this system's iconv cannot convert GBK to UTF-8");
  }
  ~Converter() { iconv_close(descriptor_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts from `in` on until the end or a byte that begins no character; false there.
  bool Convert(std::string_view& in, std::string& out) {
    char buffer[256];
    // A full buffer (E2BIG) only means another round, since in already starts behind what was
    // converted.
    for (;;) {
      char* from = const_cast<char*>(in.data());
      std::size_t from_left = in.size();
      char* to = buffer;
      std::size_t to_left = sizeof buffer;
      const std::size_t done = iconv(descriptor_, &from, &from_left, &to, &to_left);
      out.append(buffer, static_cast<std::size_t>(to - buffer));
      in.remove_prefix(in.size() - from_left);
      if (done != static_cast<std::size_t>(-1)) return true;
      if (errno != E2BIG) {
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
    }
  }

 private:
  iconv_t descriptor_;
};

}  // namespace

LineCharset LocaleLineCharset() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // An environment that names a locale the system lacks leaves the bytes unconverted.
  if (locale == static_cast<locale_t>(0)) return LineCharset::kAsGiven;
  const bool utf8 = strcasecmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  freelocale(locale);
  return utf8 ? LineCharset::kUtf8 : LineCharset::kAsGiven;
}

ConvertedText GbkToUtf8(std::string_view bytes, std::string_view stand_in) {
  Converter converter;
  ConvertedText converted;
  // On false at least one byte is left, so front() is valid. A lone lead byte 0xB0 at the end
  // stops iconv with EINVAL and comes out as \xb0.
  while (!converter.Convert(bytes, converted.text)) {
    converted.exact = false;
    if (stand_in.empty()) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(bytes.front()));
      converted.text += escape;
    } else {
      converted.text += stand_in;
    }
    bytes.remove_prefix(1);
  }
  return converted;
}

}  // namespace ovix::tool
