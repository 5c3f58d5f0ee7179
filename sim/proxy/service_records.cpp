#include "proxy/service_records.h"

#include "token/token_state.h"

namespace ovix::sim::proxy {

bool AuthenticatesAnApplication(const MessageContext& context) {
  const int application = NumberOf(context.request.Value(Element::kAuthenticationType));
  return context.store.Read(
      [&](Database& database) { return token::HasApplication(database, context.disk, application); });
}

Bytes BytesOf(std::string_view hex) { return FromHex(hex).value_or(Bytes()); }

int NumberOf(std::string_view number) {
  int value = 0;
  for (char digit : number) value = value * 10 + (digit - '0');
  return value;
}

}  // namespace ovix::sim::proxy
