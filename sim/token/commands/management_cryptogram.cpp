/*
 * Opens data under the disk's stored management key, diversified by the caller's factor, and
 * answers kCheckFailed when the cryptogram cannot be opened.
 */
#include "token/commands/management_cryptogram.h"

#include "common/key_ids.h"
#include "token/token_state.h"

namespace ovix::sim::token {

Checked<Bytes> OpenManagementCryptogram(TokenContext& context, ByteView data, ByteView factor) {
  Key key = Diversify(LoadKey(context.database, context.session.disk, kManagementKey), factor);
  std::optional<Bytes> plain = OpenCryptogram(key, data);
  if (!plain) return kCheckFailed;
  return std::move(*plain);
}

}  // namespace ovix::sim::token
