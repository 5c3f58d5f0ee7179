// What the message handlers share: what each is given, the state they look up, and the
// values they take from a request whose forms are checked.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "proxy/request_parser.h"
#include "state/state_store.h"

namespace ovix::sim::proxy {

struct MessageContext {
  StateStore& store;
  const Request& request;
  const std::string& disk;  // the 12 digits
};

// The request's authentication type is an application of the token.
bool AuthenticatesAnApplication(const MessageContext& context);

// The 12 digits after the "0000" of a disk number element.
inline std::string DiskDigits(std::string_view disk_number) { return std::string(disk_number.substr(4)); }
// A value of a hex form as bytes.
Bytes BytesOf(std::string_view hex);
// A value of the form kNumber.
int NumberOf(std::string_view number);

// For StateStore::Write: a change that stands whatever the answer.
inline constexpr auto kKeepAlways = [](const auto&) { return true; };

}  // namespace ovix::sim::proxy
