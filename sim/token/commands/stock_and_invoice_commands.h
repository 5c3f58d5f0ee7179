// Handlers of the token's invoicing and stock commands: management data, invoice types,
// sections, making out, voiding, signing, queries, upload, stock and common data.
#pragma once

#include "token/command.h"

namespace ovix::sim::token {

Answer WriteManagementData(TokenContext& context, const Command& command);    // 16
Answer ReadManagementData(TokenContext& context, const Command& command);     // 17
Answer UpdateInvoiceType(TokenContext& context, const Command& command);      // 18
Answer ListInvoiceTypes(TokenContext& context, const Command& command);       // 19
Answer SelectInvoiceType(TokenContext& context, const Command& command);      // 20
Answer MakeOutInvoice(TokenContext& context, const Command& command);         // 21
Answer VoidInvoice(TokenContext& context, const Command& command);            // 22
Answer QueryInvoices(TokenContext& context, const Command& command);          // 23
Answer ReadDeclarationTime(TokenContext& context, const Command& command);    // 24
Answer ReadSummary(TokenContext& context, const Command& command);            // 25
Answer Declare(TokenContext& context, const Command& command);                // 26
Answer WriteSection(TokenContext& context, const Command& command);           // 27
Answer ListSections(TokenContext& context, const Command& command);           // 28
Answer DeleteUnusedSection(TokenContext& context, const Command& command);    // 29
Answer SignInvoice(TokenContext& context, const Command& command);            // 33
Answer UpdateUpload(TokenContext& context, const Command& command);           // 34
Answer UpdateStock(TokenContext& context, const Command& command);            // 35
Answer WriteCommonData(TokenContext& context, const Command& command);        // 36
Answer ReadCommonDataIndex(TokenContext& context, const Command& command);    // 37
Answer ReadCommonData(TokenContext& context, const Command& command);         // 38

// Deletes every uploaded invoice and every section whose numbers are all used (the secure
// command of package type 12).
Answer DeleteUploadedData(TokenContext& context, const Command& command);

}  // namespace ovix::sim::token
