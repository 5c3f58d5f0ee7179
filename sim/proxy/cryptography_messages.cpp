// The service's cryptography for the token's keys: secure command packages, cryptograms
// of data, and new keys sent under the old ones.
#include "common/data_package.h"
#include "common/key_ids.h"
#include "crypto/sm4.h"
#include "proxy/message_handlers.h"
#include "token/token_state.h"

namespace ovix::sim::proxy {
namespace {

constexpr std::string_view kKeyUpdateHeaderStart = "84D4";
constexpr std::string_view kKeyUpdateHeaderEnd = "14";

Key LoadKey(const MessageContext& context, std::string_view key_id) {
  return context.store.Read([&](Database& database) { return token::LoadKey(database, context.disk, key_id); });
}

using Transform = Bytes (*)(const Key&, ByteView);

Answer TransformData(const MessageContext& context, Transform transform, Element result) {
  const std::string_view key_id = context.request.Value(Element::kKeyId);
  if (!IsKeyId(key_id)) return Refusal(kNoSuchKey);
  const Bytes data = BytesOf(context.request.Value(Element::kData));
  if (data.empty() || data.size() % kBlockSize != 0) return Refusal(kNotWholeBlocks);
  const Key key = Diversify(LoadKey(context, key_id), BytesOf(context.request.Value(Element::kFactor)));
  return Result(result, ToHex(transform(key, data)));
}

}  // namespace

// The package is checked as the token will check it, but for the CRCs of data the proxy
// never sees.
Answer SecureCommand(const MessageContext& context) {
  if (!AuthenticatesAnApplication(context)) return Refusal(kNotAnApplication);
  const Bytes package = BytesOf(context.request.Value(Element::kData));
  const std::optional<PackageHeader> header = ReadPackage(package);
  if (!header || header->package_length != package.size() || !IsCarriedCommandHeader(header->header)) {
    return Refusal(kPackageFailed);
  }
  const Key process_key =
      Diversify(LoadKey(context, kProcessKey), BytesOf(context.request.Value(Element::kProcessKeyFactor)));
  return Result(Element::kEncryptionResult, ToHex(Encrypt(process_key, package)));
}

Answer DataEncryption(const MessageContext& context) {
  return TransformData(context, Encrypt, Element::kEncryptionResult);
}

Answer DataDecryption(const MessageContext& context) {
  return TransformData(context, Decrypt, Element::kDecryptionResult);
}

// The new key is not recorded here: the token reports it once installed, and until then
// the old key stands on both sides.
Answer KeyUpdate(const MessageContext& context) {
  const std::string_view key_id = context.request.Value(Element::kKeyId);
  if (!IsKeyId(key_id)) return Refusal(kNoSuchKey);
  const std::string_view header_text = context.request.Value(Element::kCommandHeader);
  if (header_text != std::string(kKeyUpdateHeaderStart).append(key_id).append(kKeyUpdateHeaderEnd)) {
    return Refusal(kWrongForm);
  }
  const Key old_key = LoadKey(context, key_id);
  const Bytes ciphertext = Encrypt(old_key, RandomKey());
  Bytes authenticated = BytesOf(header_text);
  Append(authenticated, ciphertext);
  Append(authenticated, BytesOf(context.request.Value(Element::kRandomNumber)));
  return Answer{kNoError,
                {{Element::kCommandHeader, std::string(header_text)},
                 {Element::kKeyCiphertext, ToHex(ciphertext)},
                 {Element::kMac, ToHex(ComputeMac(old_key, authenticated))}}};
}

}  // namespace ovix::sim::proxy
