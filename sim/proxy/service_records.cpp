#include "proxy/service_records.h"

namespace ovix::sim::proxy {

bool IsProvisioned(StateStore& store, const std::string& disk) {
  return store.Read(
      [&](Database& database) { return database.Prepare("SELECT 1 FROM tokens WHERE disk = ?").Bind(disk).Step(); });
}

bool AuthenticatesAnApplication(const MessageContext& context) {
  const int application = NumberOf(context.request.Value(Element::kAuthenticationType));
  return context.store.Read([&](Database& database) {
    return database.Prepare("SELECT 1 FROM applications WHERE disk = ? AND application = ?")
        .Bind(context.disk, application)
        .Step();
  });
}

Bytes BytesOf(std::string_view hex) { return FromHex(hex).value_or(Bytes()); }

int NumberOf(std::string_view number) {
  int value = 0;
  for (char digit : number) value = value * 10 + (digit - '0');
  return value;
}

}  // namespace ovix::sim::proxy
