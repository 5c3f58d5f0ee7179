// The XML body of a proxy request: declaration, root, TAG, the elements in order, the
// closing root and the end marker. Values go in as they are, without escaping.
#pragma once

#include <string>
#include <string_view>

namespace ovix {

class MessageBody {
 public:
  MessageBody(std::string_view root, std::string_view tag);

  MessageBody& Text(std::string_view name, std::string_view value);
  MessageBody& Number(std::string_view name, int value);
  // Disk numbers travel with four zeros in front.
  MessageBody& DiskNumber(std::string_view name, std::string_view disk);

  std::string Finish() &&;

 private:
  std::string root_;
  std::string body_;
};

}  // namespace ovix
