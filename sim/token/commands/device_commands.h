// Handlers of the token's own commands: opening, PIN, random bytes, clock, status,
// authentication, key update, secure commands, pending results and token encryption.
#pragma once

#include "token/command.h"

namespace ovix::sim::token {

Answer OpenApplication(TokenContext& context, const Command& command);        // 1
Answer CloseApplication(TokenContext& context, const Command& command);       // 2
Answer CheckPin(TokenContext& context, const Command& command);               // 3
Answer ChangePin(TokenContext& context, const Command& command);              // 4
Answer IssueRandom(TokenContext& context, const Command& command);            // 6
Answer ReadClock(TokenContext& context, const Command& command);              // 7
Answer SetClock(TokenContext& context, const Command& command);               // 8
Answer AuthenticateProxy(TokenContext& context, const Command& command);      // 9
Answer AuthenticateToken(TokenContext& context, const Command& command);      // 10
Answer UpdateKeys(TokenContext& context, const Command& command);             // 11
Answer RunSecureCommand(TokenContext& context, const Command& command);       // 13
Answer ReadPendingResult(TokenContext& context, const Command& command);      // 14
Answer ReadStatus(TokenContext& context, const Command& command);             // 15
Answer EncryptOrDecrypt(TokenContext& context, const Command& command);       // 30

}  // namespace ovix::sim::token
