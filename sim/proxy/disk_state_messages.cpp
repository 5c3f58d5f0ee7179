// The service's state of a disk, 0 to 3, which only the service changes.
#include "proxy/message_handlers.h"

namespace ovix::sim::proxy {
namespace {

constexpr int kHighestDiskState = 3;

}  // namespace

// A disk without a row in tokens reads as state 0, just like one whose stored state is 0.
Answer QueryDiskState(const MessageContext& context) {
  const std::int64_t state = context.store.Read([&](Database& database) {
    Statement statement = database.Prepare("SELECT disk_state FROM tokens WHERE disk = ?");
    statement.Bind(context.disk);
    return statement.Step() ? statement.Integer(0) : 0;
  });
  return Result(Element::kResult, std::to_string(state));
}

// The limit is inclusive: 3 is stored, while 4 is refused before the store is touched. The reply
// repeats the number from the request and does not read it back.
Answer DiskStateChange(const MessageContext& context) {
  const int state = NumberOf(context.request.Value(Element::kDiskState));
  if (state > kHighestDiskState) return Refusal(kDiskStateOutOfRange);
  context.store.Write([&](Database& database) {
    database.Run("UPDATE tokens SET disk_state = ? WHERE disk = ?", state, context.disk);
  });
  return Result(Element::kResult, std::to_string(state));
}

}  // namespace ovix::sim::proxy
