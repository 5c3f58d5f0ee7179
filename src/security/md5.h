// MD5 digests as callers compare them: Latin letters are upper-cased before digesting,
// so that "abc" and "ABC" give the same digest; other bytes (GBK too) stay as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// 32 upper-case hex digits.
std::string Md5OfUpperCased(std::string_view text);

// The same over a file's content up to its first zero byte, read piece by piece so that
// a file of any size costs one piece of memory. Nothing when the file cannot be opened
// or read.
std::optional<std::string> Md5OfUpperCasedFile(const char* path);

}  // namespace ovix
