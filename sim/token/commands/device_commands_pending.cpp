// Handlers not written yet answer as an unknown command would. Emptied as they are written.
#include "token/commands/device_commands.h"

namespace ovix::sim::token {

Answer OpenApplication(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer CloseApplication(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer CheckPin(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ChangePin(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer IssueRandom(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadClock(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer SetClock(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer AuthenticateProxy(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer AuthenticateToken(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer UpdateKeys(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer RunSecureCommand(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadPendingResult(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadStatus(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer EncryptOrDecrypt(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }

}  // namespace ovix::sim::token
