#include "token/commands/installed_types.h"

#include "token/token_state.h"

namespace ovix::sim::token {

Checked<InvoiceType> SelectedType(TokenContext& context) {
  std::optional<std::uint8_t> type = SelectedTypeOf(context.database, context.session.disk);
  if (!type) return kNotAllowed;
  std::optional<TypeParameters> parameters = LoadTypeParameters(context.database, context.session.disk, *type);
  if (!parameters) return kNotFound;
  return InvoiceType{*type, *parameters};
}

std::vector<std::uint8_t> InstalledTypes(Database& database, const std::string& disk) {
  Statement statement = database.Prepare("SELECT type FROM invoice_types WHERE disk = ? ORDER BY type");
  statement.Bind(disk);
  std::vector<std::uint8_t> types;
  while (statement.Step()) types.push_back(static_cast<std::uint8_t>(statement.Integer(0)));
  return types;
}

}  // namespace ovix::sim::token
