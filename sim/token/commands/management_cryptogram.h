// The cryptograms under the management key that carry every change of protected state.
#pragma once

#include "common/bytes.h"
#include "token/command.h"
#include "token/commands/checked.h"

namespace ovix::sim::token {

// The plain bytes of `data` under key 3000, diversified by `factor` when one is given;
// 6988 when `data` is no cryptogram at all (empty, or not whole blocks).
Checked<Bytes> OpenManagementCryptogram(TokenContext& context, ByteView data, ByteView factor = {});

}  // namespace ovix::sim::token
