/*
 * Takes a request body through parsing, the disk check and the handler picked from a table by
 * message number, then wraps the answer as a reply body. An error at the parsing or disk step
 * becomes a refusal, so the caller gets a reply body either way.
 */
#include "proxy/proxy_service.h"

#include <array>

#include "proxy/message_handlers.h"
#include "proxy/reply.h"
#include "proxy/request_parser.h"
#include "token/token_state.h"

namespace ovix::sim::proxy {
namespace {

using Handler = Answer (*)(const MessageContext&);

// In the order of Message.
constexpr std::array<Handler, 11> kHandlers = {
    RequestInternalAuthentication,
    InternalAuthentication,
    ExternalAuthentication,
    SecureCommand,
    DataEncryption,
    DataDecryption,
    KeyUpdate,
    LongCodeScan,
    ShortCodeScan,
    QueryDiskState,
    DiskStateChange,
};
static_assert(kHandlers.size() == static_cast<std::size_t>(Message::kDiskStateChange) + 1);

// Every message names its disk.
Answer Handle(StateStore& store, const Request& request) {
  const std::string disk = DiskDigits(request.Value(Element::kDiskNumber));
  // Handlers count on a provisioned disk, so this comes before the dispatch.
  if (!store.Read([&](Database& database) { return token::IsProvisioned(database, disk); })) {
    return Refusal(kNoSuchDisk);
  }
  return kHandlers[static_cast<std::size_t>(request.message)](MessageContext{store, request, disk});
}

}  // namespace

std::string AnswerRequest(StateStore& store, std::string_view content_type, std::string_view body) {
  const ParsedRequest parsed = ParseRequest(content_type, body);
  const Answer answer = parsed.error != kNoError ? Refusal(parsed.error) : Handle(store, parsed.request);
  // The tag is taken from the parsed request even when parsing reported an error.
  return ReplyBody(parsed.request.tag, answer);
}

// Parses only to get the tag; a parse error is ignored in favour of `number`.
std::string RefuseRequest(std::string_view content_type, std::string_view body, std::uint32_t number) {
  return ErrorReplyBody(ParseRequest(content_type, body).request.tag, number);
}

}  // namespace ovix::sim::proxy
