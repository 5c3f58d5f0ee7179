/*
 * Runs a scripted conversation against the simulated proxy and saves both sides of it as seeds.
 * ProxyConversation turns a message and its values into a request body, has the proxy answer it
 * from the shared store, and files request and reply under one name for two targets. Some steps
 * feed on earlier ones: the random number in the first reply is encrypted into the second request,
 * and the long code scan's result becomes a scan-code seed. The invoice's values come from the
 * token seeds, so those must be made first.
 */
#include "seeds/proxy_seeds.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "common/key_ids.h"
#include "device/data_package.h"
#include "proxy/message_names.h"
#include "proxy/proxy_service.h"
#include "proxy/reply_elements.h"
#include "proxy/scan_codes.h"
#include "request_body.h"

namespace ovix::fuzz {
namespace {

using sim::proxy::Message;

// These name the corpus directories, so they must match the targets' names.
constexpr std::string_view kRequests = "proxy_request_fuzz";
constexpr std::string_view kReplies = "reply_evaluation_fuzz";
constexpr std::string_view kRestoredCodes = "scan_codes_fuzz";

constexpr std::string_view kContentType = "text/html;charset=GBK";
constexpr std::string_view kTag = "0123456789ABCDEF";
const std::string kRandom = "00112233445566778899AABBCCDDEEFF";
const std::string kFactor = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
const std::string kTaxpayerId = "91440300MA5EXAMPLE";
const std::string kTaxOffice = "14403000000";
// Sixteen digits with four leading zeros, like the disk values that are sent for the token, but
// another number.
const std::string kUnknownDisk = "0000123456789012";
// The data of one chunk of a long encryption or decryption, as the library splits them.
constexpr std::size_t kChunkDigits = 16384;

// The lambda takes unsigned char because std::toupper is undefined for negative values.
std::string Upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Keeps references only, so the store and the seed files must outlive it.
class ProxyConversation {
 public:
  ProxyConversation(sim::StateStore& store, const SeedFiles& seeds) : store_(store), seeds_(seeds) {}

  // The reply, kept with its request as `name`, whatever it says.
  std::string Reply(std::string_view name, Message message, const std::vector<std::string>& values) {
    // RequestBody reads one value per element of the message's layout without checking the count,
    // so `values` must hold at least that many, in layout order.
    const std::string request = RequestBody(message, kTag, values);
    const std::string reply = sim::proxy::AnswerRequest(store_, kContentType, request);
    seeds_.Write(kRequests, name, request);
    seeds_.Write(kReplies, name, reply);
    return reply;
  }
  // The same for a request the proxy must grant.
  std::string Ask(std::string_view name, Message message, const std::vector<std::string>& values) {
    // Both seeds are already written when a refusal is noticed here, so they can be looked at
    // after the exception.
    std::string reply = Reply(name, message, values);
    if (ReplyError(reply) != 0) throw std::runtime_error("the proxy refused " + std::string(name));
    return reply;
  }

 private:
  sim::StateStore& store_;
  const SeedFiles& seeds_;
};

// Throws only when the element cannot be found; an empty element is returned as an empty string.
std::string ResultOf(std::string_view reply, std::string_view name) {
  std::string text;
  if (FindElement(reply, name, text) != 0) throw std::runtime_error("a reply without its result");
  return text;
}

std::string ChunkOfData() {
  std::string digits;
  // 7 and 16 share no factor, so the index steps through all sixteen digits before repeating:
  // 07E5C3A18F6D4B29, 1024 times over for 16384 digits.
  for (std::size_t index = 0; digits.size() < kChunkDigits; ++index) digits += "0123456789ABCDEF"[index * 7 % 16];
  return digits;
}

}  // namespace

void WriteProxySeeds(sim::StateStore& store, const sim::ProvisionedToken& token,
                     const std::map<std::string, sim::Key>& keys, const ScannedInvoice& invoice,
                     const SeedFiles& seeds) {
  ProxyConversation proxy(store, seeds);
  const std::string disk = "0000" + token.disk;

  const std::string challenge =
      ResultOf(proxy.Ask("request_internal_authentication", Message::kRequestInternalAuthentication, {disk}),
               gbk::kRandomNumber);
  const sim::Key& internal_key = keys.at(std::string(sim::kInternalAuthenticationKey));
  // The answer has to be computed from the number just received, under the same key the store was
  // provisioned with; it cannot be a constant like the other values.
  const std::string answer = sim::ToHex(sim::Encrypt(internal_key, sim::FromHex(challenge).value()));
  proxy.Ask("internal_authentication", Message::kInternalAuthentication, {disk, challenge, answer, "1"});
  proxy.Ask("external_authentication", Message::kExternalAuthentication, {disk, kRandom, "0", "0"});
  const std::vector<std::uint8_t> package_data(40, 0x3C);
  const std::string package = sim::ToHex(BuildDataPackage(PackageHeader{16}, package_data));
  proxy.Ask("secure_command", Message::kSecureCommand, {disk, kFactor, "1", package});
  const std::string chunk = ChunkOfData();
  // The empty second value still yields an opening and a closing tag, so this seed covers an empty
  // element while the decryption below fills it.
  proxy.Ask("data_encryption", Message::kDataEncryption, {disk, "", chunk, std::string(sim::kManagementKey)});
  proxy.Ask("data_decryption", Message::kDataDecryption, {disk, kFactor, chunk, std::string(sim::kTokenEncryptionKey)});
  proxy.Ask("key_update", Message::kKeyUpdate, {disk, "0000", "84D4390014", kRandom, "3900", "00", ""});

  const std::string restored = ResultOf(proxy.Ask("long_code_scan", Message::kLongCodeScan,
                                                  {"QUVEX407", "00", disk, invoice.invoice_date, "1", kTaxpayerId,
                                                   kTaxOffice, "0", "1.0.0.1", sim::ToHex(invoice.cipher_source), "0"}),
                                        gbk::kAuthResult);
  seeds.Write(kRestoredCodes, "restored_code", restored);
  // Here the key and time go as a padded block with its fill count in front, and Upper keeps the
  // body in upper case as the library writes it.
  proxy.Ask("short_code_scan", Message::kShortCodeScan,
            {disk, invoice.invoice_date, "1", kTaxpayerId, kTaxOffice,
             Upper(PlainBlock(sim::ToHex(invoice.key_and_time))), "0", "1.0.0.1", invoice.numeric_digits});
  proxy.Ask("query_disk_state", Message::kQueryDiskState, {disk});
  proxy.Ask("disk_state_change", Message::kDiskStateChange, {disk, "1"});
  // Reply rather than Ask, which would throw: the refusal is the seed wanted here.
  proxy.Reply("unknown_disk", Message::kQueryDiskState, {kUnknownDisk});
}

}  // namespace ovix::fuzz
