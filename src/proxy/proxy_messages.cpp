/*
 * Describes each proxy request as a root name, a callback that adds its elements, and the name of
 * the reply element that holds the result. A shared path connects, builds the body, runs the
 * exchange and checks the reply for the proxy's own error before any result is looked for.
 * Encryption and decryption repeat that path once per chunk, and a key update takes several
 * elements from one reply. The first non-zero code ends a request, so later steps can count on the
 * earlier ones. The connection belongs to the client that is passed in, and nothing is remembered
 * here between calls.
 */
#include "proxy/proxy_messages.h"

#include <algorithm>

#include "proxy/message_body.h"
#include "proxy/message_names.h"
#include "proxy/reply_elements.h"
#include "proxy/request_tag.h"

namespace ovix {
namespace {

// A multiple of 32, so a full chunk already ends on a block boundary and only the last chunk can
// need padding. Another length could put padding bytes into the middle of the data.
constexpr std::size_t kChunkLength = 16384;
// The value sent in both scan requests. The element it goes into is gbk::kComponentVersion, so the
// namespace prefix is what tells the two apart.
constexpr std::string_view kComponentVersion = "1.0.0.1";

// Connects first, so that a request that cannot go out uses up no TAG.
template <typename AddElements>
std::uint32_t Ask(ProxyClient& proxy, std::string_view root, AddElements&& add_elements,
                  std::string& reply, SecretElements secrets = {}) {
  // Transact makes the same check again under its own lock, so a connection dropped between the
  // two calls is opened anew before the body is posted.
  if (std::uint32_t code = proxy.EnsureConnected(); code != 0) return code;
  MessageBody body(root, NextRequestTag());
  add_elements(body);
  if (std::uint32_t code = proxy.Transact(std::move(body).Finish(), reply, secrets); code != 0) return code;
  // A status of 0 from Transact only means that a whole reply arrived; whether the proxy accepted
  // the request is read from the reply itself.
  return ReplyError(reply);
}

template <typename AddElements>
std::uint32_t AskForElement(ProxyClient& proxy, std::string_view root, AddElements&& add_elements,
                            std::string_view result_name, std::string& result, SecretElements secrets = {}) {
  std::string reply;
  // An error here returns before anything has touched `result`, which the authentication requests
  // rely on to leave the caller's text alone.
  if (std::uint32_t code = Ask(proxy, root, add_elements, reply, secrets); code != 0) return code;
  return FindElement(reply, result_name, result);
}

// Short chunks are padded with "80" to whole 16-byte blocks of hex text; odd ones
// cannot be, and are sent as they are.
std::string PaddedChunk(std::string_view chunk) {
  std::string padded(chunk);
  // Ten characters gain eleven "80" pairs to reach 32, and a length that is already a multiple of
  // 32 gains none. Each pass adds two characters, so an odd length would never reach a multiple of
  // 32 and the loop would not end.
  if (padded.size() % 2 == 0) {
    while (padded.size() % 32 != 0) padded.append("80");
  }
  return padded;
}

// The plain side of the data, what goes to encryption and what comes from decryption,
// is a secret.
std::uint32_t RunChunks(ProxyClient& proxy, std::string_view root, std::string_view result_name,
                        SecretElements secrets, std::string_view disk, std::string_view factor, std::string_view data,
                        std::string_view key_id, std::string& result) {
  result.clear();
  // With empty data the loop below never runs; this call still reports a proxy that cannot be
  // reached. Otherwise empty data gives 0 and an empty result.
  if (std::uint32_t code = proxy.EnsureConnected(); code != 0) return code;
  // For 40010 characters the offsets are 0, 16384 and 32768. The last chunk holds 7242 characters
  // and is padded to 7264.
  for (std::size_t offset = 0; offset < data.size(); offset += kChunkLength) {
    const std::string chunk = PaddedChunk(data.substr(offset, kChunkLength));
    std::string chunk_result;
    // Each chunk is a complete exchange with a TAG of its own, and repeats the same disk, factor
    // and key.
    std::uint32_t code = AskForElement(
        proxy, root,
        [&](MessageBody& body) {
          body.DiskNumber(gbk::kDiskNumber, disk).Text(gbk::kFactor, factor);
          body.Text(gbk::kData, chunk).Text(gbk::kKeyId, key_id);
        },
        result_name, chunk_result, secrets);
    if (code != 0) return code;
    // Appended only after the chunk has succeeded, so after a failure `result` holds the output of
    // the chunks before it, in order.
    result += chunk_result;
  }
  return 0;
}

}  // namespace

std::uint32_t RequestInsideAuth(ProxyClient& proxy, std::string_view disk, std::string& random) {
  return AskForElement(
      proxy, gbk::kRequestInsideAuth, [&](MessageBody& body) { body.DiskNumber(gbk::kDiskNumber, disk); },
      gbk::kRandomNumber, random);
}

std::uint32_t InsideAuth(ProxyClient& proxy, std::string_view disk, std::string_view random,
                         std::string_view encrypted_random, int auth_type, std::string& result) {
  return AskForElement(
      proxy, gbk::kInsideAuth,
      [&](MessageBody& body) {
        body.DiskNumber(gbk::kDiskNumber, disk).Text(gbk::kRandomNumber, random);
        body.Text(gbk::kEncryptedRandom, encrypted_random).Number(gbk::kAuthType, auth_type);
      },
      gbk::kInsideAuthResult, result);
}

// The reverse of InsideAuth: the encrypted random number that InsideAuth sends is here the element
// taken from the reply.
std::uint32_t ExternalAuth(ProxyClient& proxy, std::string_view disk, std::string_view random,
                           int auth_type, int key_type, std::string& encrypted_random) {
  return AskForElement(
      proxy, gbk::kExternalAuth,
      [&](MessageBody& body) {
        body.DiskNumber(gbk::kDiskNumber, disk).Text(gbk::kRandomNumber, random);
        body.Number(gbk::kAuthType, auth_type).Number(gbk::kKeyType, key_type);
      },
      gbk::kEncryptedRandom, encrypted_random);
}

// Goes out as one message: unlike EncryptData it neither splits nor pads `data`, though it reads
// its result from an element of the same name.
std::uint32_t SecureCommand(ProxyClient& proxy, std::string_view disk, std::string_view process_key_factor,
                            int auth_type, std::string_view data, std::string& result) {
  return AskForElement(
      proxy, gbk::kSecureCommand,
      [&](MessageBody& body) {
        body.DiskNumber(gbk::kDiskNumber, disk).Text(gbk::kProcessKeyFactor, process_key_factor);
        body.Number(gbk::kAuthType, auth_type).Text(gbk::kData, data);
      },
      gbk::kEncryptionResult, result);
}

std::uint32_t EncryptData(ProxyClient& proxy, std::string_view disk, std::string_view factor,
                          std::string_view data, std::string_view key_id, std::string& result) {
  return RunChunks(proxy, gbk::kDataEncryption, gbk::kEncryptionResult, {.in_request = gbk::kData, .in_reply = {}},
                   disk, factor, data, key_id, result);
}

std::uint32_t DecryptData(ProxyClient& proxy, std::string_view disk, std::string_view factor,
                          std::string_view data, std::string_view key_id, std::string& result) {
  return RunChunks(proxy, gbk::kDataDecryption, gbk::kDecryptionResult,
                   {.in_request = {}, .in_reply = gbk::kDecryptionResult}, disk, factor, data, key_id, result);
}

// Calls Ask directly because three elements are needed from a single reply, where AskForElement
// would keep just one.
std::uint32_t UpdateKey(ProxyClient& proxy, const KeyUpdateRequest& request, std::string& result) {
  result.clear();
  std::string reply;
  std::uint32_t code = Ask(
      proxy, gbk::kKeyUpdate,
      [&](MessageBody& body) {
        // The cash-register number has no value in the request structure, but its element is still
        // sent, in the disk-number form.
        body.DiskNumber(gbk::kDiskNumber, request.disk).DiskNumber(gbk::kCashRegisterNumber, "");
        body.Text(gbk::kCommandHeader, request.command_header).Text(gbk::kRandomNumber, request.random);
        body.Text(gbk::kKeyId, request.key_id).Text(gbk::kSystemId, request.system_id);
        body.Text(gbk::kFactor, request.factor);
      },
      reply);
  if (code != 0) return code;
  // The order of this list is the order of the text in `result`. An element that is not found ends
  // the loop, with the parts before it already in `result`.
  for (std::string_view name : {gbk::kCommandHeader, gbk::kKeyCiphertext, gbk::kMac}) {
    std::string part;
    if (code = FindElement(reply, name, part); code != 0) return code;
    result += part;
  }
  return 0;
}

// Clearing first means that a failed connection or exchange leaves no text from an earlier call in
// `result`.
std::uint32_t LongCodeScanAuth(ProxyClient& proxy, const LongCodeScan& scan, std::string& result) {
  result.clear();
  return AskForElement(
      proxy, gbk::kLongCodeScanAuth,
      [&](MessageBody& body) {
        body.Text(gbk::kUserName, scan.user_name).Text(gbk::kSystemId, scan.system_id);
        body.DiskNumber(gbk::kDiskNumber, scan.disk).Text(gbk::kInvoiceDate, scan.invoice_date);
        body.Number(gbk::kApplicationType, scan.application_type).Text(gbk::kTaxpayerId, scan.taxpayer_id);
        body.Text(gbk::kTaxOffice, scan.tax_office).Number(gbk::kVersionFlag, 0);
        body.Text(gbk::kComponentVersion, kComponentVersion).Text(gbk::kTaxControlCode, scan.tax_control_code);
        body.Text(gbk::kDiskState, scan.disk_state);
      },
      gbk::kAuthResult, result);
}

// Carries the invoice plain text, which the long-code request lacks, and has no user name, system
// identifier or disk state. The two also order their elements differently, so neither list can
// stand in for the other.
std::uint32_t ShortCodeScanAuth(ProxyClient& proxy, const ShortCodeScan& scan, std::string& result) {
  result.clear();
  return AskForElement(
      proxy, gbk::kShortCodeScanAuth,
      [&](MessageBody& body) {
        body.DiskNumber(gbk::kDiskNumber, scan.disk).Text(gbk::kInvoiceDate, scan.invoice_date);
        body.Number(gbk::kApplicationType, scan.application_type).Text(gbk::kTaxpayerId, scan.taxpayer_id);
        body.Text(gbk::kTaxOffice, scan.tax_office).Text(gbk::kInvoicePlainText, scan.invoice_plain_text);
        body.Number(gbk::kVersionFlag, 0).Text(gbk::kComponentVersion, kComponentVersion);
        body.Text(gbk::kTaxControlCode, scan.tax_control_code);
      },
      gbk::kAuthResult, result);
}

std::uint32_t QueryDiskState(ProxyClient& proxy, std::string_view disk, std::string& result) {
  result.clear();
  return AskForElement(
      proxy, gbk::kQueryDiskState, [&](MessageBody& body) { body.DiskNumber(gbk::kDiskNumber, disk); },
      gbk::kResult, result);
}

// Sends `state` as it is given; the range is checked by the caller, ChangeState.
std::uint32_t ChangeDiskState(ProxyClient& proxy, std::string_view disk, int state, std::string& result) {
  result.clear();
  return AskForElement(
      proxy, gbk::kDiskStateChange,
      [&](MessageBody& body) { body.DiskNumber(gbk::kDiskNumber, disk).Number(gbk::kDiskState, state); },
      gbk::kResult, result);
}

}  // namespace ovix
