// Handlers not written yet answer as an unknown command would. Emptied as they are written.
#include "token/commands/stock_and_invoice_commands.h"

namespace ovix::sim::token {

// The parameters stay unnamed because a stub reads neither of them. It refuses at once, so the
// session and the database are left as they were, and a caller gets the same refusal for good and
// malformed data alike.
Answer WriteManagementData(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadManagementData(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer UpdateInvoiceType(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ListInvoiceTypes(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer SelectInvoiceType(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer MakeOutInvoice(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer VoidInvoice(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer QueryInvoices(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadDeclarationTime(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadSummary(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer Declare(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer WriteSection(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ListSections(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer DeleteUnusedSection(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer SignInvoice(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer UpdateUpload(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer UpdateStock(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer WriteCommonData(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadCommonDataIndex(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
Answer ReadCommonData(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }
// The secure command names this handler directly for package type 12 instead of looking it up in
// the command table. A refusal from here therefore comes only after the package has been opened
// and checked, and is passed on as the secure command's own answer.
Answer DeleteUploadedData(TokenContext&, const Command&) { return Answer::Refuse(kNoCommand); }

}  // namespace ovix::sim::token
