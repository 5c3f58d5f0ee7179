/*
 * Carries out the proxy operations: checks the arguments, sends the requests in order and turns
 * the outcome into a result code and the caller's text. Bad arguments are refused before any
 * message goes out. Management packages take two steps, since the data must be encrypted before
 * the package describing it can be authorised. The two checks at the end pass a random challenge
 * between token and proxy, so their steps cannot change places. Some operations hand over text
 * only on success, while others pass on what arrived before a failure.
 */
#include "proxy/proxy_operations.h"

#include <algorithm>
#include <vector>

#include "device/data_package.h"
#include "device/token_services.h"
#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"
#include "proxy/proxy_messages.h"
#include "proxy/proxy_result.h"
#include "proxy/scan_codes.h"
#include "security/secure_commands.h"

namespace ovix {
namespace {

// Counted in hex characters, so 32 of them stand for 16 bytes. The same length is required of the
// random numbers and encrypted random numbers that callers pass in.
constexpr std::size_t kFactorLength = 32;
constexpr std::size_t kKeyIdLength = 4;
constexpr std::size_t kDiskLength = 12;
constexpr std::size_t kChallengeLength = 16;
// States 0 to 3 are accepted.
constexpr std::uint8_t kHighestDiskState = 3;
// Sent when the caller supplies the values; CheckProxy and CheckDisk send the token's own
// application number instead.
constexpr int kAuthTypeForCaller = 1;
constexpr std::string_view kManagementKeyId = "3000";
constexpr std::string_view kSystemId = "00";
// The package describes the ciphertext in one 512-byte block.
constexpr std::size_t kMaxDataCiphertextLength = 4095;
constexpr std::uint8_t kManageDataPackageType = 16;
constexpr std::uint8_t kInvoiceTypePackageType = 18;

// The authentication requests write nothing unless they succeed.
int DeliverOnSuccess(std::uint32_t code, std::string_view text, CallerText& out) {
  if (code != 0) return ProxyResult(code);
  return DeliverProxyText(0, text, out);
}

// Always yields 16 bytes: longer input is cut and shorter input is filled with zeros at the end.
// Eight hex characters, for example, give four bytes followed by twelve zeros.
std::array<std::uint8_t, kChallengeLength> ChallengeBytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes = HexToBytes(hex);
  std::array<std::uint8_t, kChallengeLength> challenge{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), challenge.size()), challenge.begin());
  return challenge;
}

// An encrypted management package (the kind byte in place of the marker's last byte)
// authorised by the proxy, followed by the data ciphertext it describes.
int AuthoriseManagementPackage(const PackageHeader& header, std::uint8_t kind, std::string_view disk,
                               std::string_view factor, const std::string& ciphertext, CallerText& out) {
  // Checked before the package is built, so a ciphertext that one block cannot describe costs no
  // authorisation request.
  if (ciphertext.size() > kMaxDataCiphertextLength) return ProxyResult(kProxyReplyIncomplete);
  // Drops the last character of an odd length, as half a byte cannot be converted: 4095 characters
  // become 4094, or 2047 bytes. The text delivered below keeps the full ciphertext.
  std::vector<std::uint8_t> data = HexToBytes(ciphertext.substr(0, ciphertext.size() / 2 * 2));
  std::string package = BytesToHex(BuildDataPackage(header, data, kind));
  std::string authorised;
  std::uint32_t code = SecureCommand(Proxy(), disk, factor, kAuthTypeForCaller, package, authorised);
  if (code != 0) return ProxyResult(code);
  return DeliverProxyText(0, authorised + ciphertext, out);
}

bool CheckManagementArguments(std::string_view disk, std::string_view data, std::string_view factor) {
  return IsDiskNumber(disk) && factor.size() == kFactorLength && !data.empty();
}

}  // namespace

// The key identifier sits between two fixed parts: "0102" gives "84d4010214".
std::string KeyUpdateCommandHeader(std::string_view key_id) {
  return "84d4" + std::string(key_id) + "14";
}

int NetRequestInsideAuth(std::string_view disk, CallerText& out) {
  if (!IsDiskNumber(disk)) return kBadArgument;
  std::string random;
  std::uint32_t code = RequestInsideAuth(Proxy(), disk, random);
  return DeliverOnSuccess(code, random, out);
}

// Only the lengths of the two numbers are checked here; their characters go to the proxy as they
// came.
int NetCheckInsideAuth(std::string_view disk, std::string_view random, std::string_view encrypted,
                       CallerText& out) {
  if (!IsDiskNumber(disk) || random.size() != kFactorLength || encrypted.size() != kFactorLength) {
    return kBadArgument;
  }
  std::string result;
  std::uint32_t code = InsideAuth(Proxy(), disk, random, encrypted, kAuthTypeForCaller, result);
  return DeliverOnSuccess(code, result, out);
}

int NetIssueUpdateKey(std::string_view disk, std::string_view factor, std::string_view random,
                      CallerText& out) {
  if (!IsDiskNumber(disk) || random.size() != kFactorLength) return kBadArgument;
  std::string issued;
  for (std::string_view key_id : kKeyIdentifiers) {
    // Needs a name of its own because the request holds only a view of it, which must stay valid
    // until UpdateKey returns.
    const std::string header = KeyUpdateCommandHeader(key_id);
    std::string key_update;
    std::uint32_t code = UpdateKey(
        Proxy(), {.disk = disk, .command_header = header, .random = random, .key_id = key_id,
                  .system_id = kSystemId, .factor = factor},
        key_update);
    if (code != 0) return ProxyResult(code);
    issued += key_update;
    // Writes the whole text so far after each key, so if a later key fails the caller still has
    // the updates already issued. Text that does not go into the buffer ends the loop.
    if (!out.Set(issued)) return ProxyResult(kProxyReplyIncomplete);
  }
  return ProxyResult(0);
}

int NetGenerateManageMw(std::string_view disk, std::string_view data, CallerText& out) {
  if (!IsDiskNumber(disk) || data.empty()) return kBadArgument;
  std::string ciphertext;
  // The factor is empty and the key is the fixed management key, so the caller chooses only the
  // disk and the data.
  std::uint32_t code = EncryptData(Proxy(), disk, "", data, kManagementKeyId, ciphertext);
  return DeliverProxyText(code, ciphertext, out);
}

int NetGenerateManageSafeMw(std::uint8_t kind, std::string_view disk, std::string_view data,
                            std::string_view factor, CallerText& out) {
  if (!CheckManagementArguments(disk, data, factor)) return kBadArgument;
  std::string ciphertext;
  std::uint32_t code = EncryptData(Proxy(), disk, "", data, kManagementKeyId, ciphertext);
  // A failure after the first chunk leaves part of the ciphertext behind; going on would have a
  // package authorised for incomplete data.
  if (code != 0) return ProxyResult(code);
  return AuthoriseManagementPackage(PackageHeader{kManageDataPackageType}, kind, disk, factor, ciphertext, out);
}

int NetGenerateUpdateInvoTypeMw(std::uint8_t first, std::uint8_t second, std::uint8_t kind,
                                std::string_view disk, std::string_view data, std::string_view factor,
                                CallerText& out) {
  // Data is required even when `second` is non-zero and it will not be used.
  if (!CheckManagementArguments(disk, data, factor)) return kBadArgument;
  std::string ciphertext;
  // A non-zero second byte installs the type without data.
  if (second == 0) {
    std::uint32_t code = EncryptData(Proxy(), disk, "", data, kManagementKeyId, ciphertext);
    if (code != 0) return ProxyResult(code);
  }
  // When encryption was skipped, `ciphertext` is empty: the package describes no data and the
  // delivered text is the authorised package alone.
  return AuthoriseManagementPackage(PackageHeader{kInvoiceTypePackageType, first, second}, kind, disk,
                                    factor, ciphertext, out);
}

int QueryState(std::string_view disk, CallerText& out) {
  if (!IsDiskNumber(disk)) return kBadArgument;
  std::string result;
  std::uint32_t code = QueryDiskState(Proxy(), disk, result);
  return DeliverProxyText(code, result, out);
}

int ChangeState(std::string_view disk, std::uint8_t state, CallerText& out) {
  if (!IsDiskNumber(disk) || state > kHighestDiskState) return kBadArgument;
  std::string result;
  std::uint32_t code = ChangeDiskState(Proxy(), disk, state, result);
  return DeliverProxyText(code, result, out);
}

int DataEncrypt(std::string_view key_id, std::string_view disk, std::string_view data,
                std::string_view factor, CallerText& out) {
  // Checks only the length of the disk number, where the operations above use IsDiskNumber.
  if (key_id.size() != kKeyIdLength || disk.size() != kDiskLength || data.empty()) return kBadArgument;
  std::string result;
  std::uint32_t code = EncryptData(Proxy(), disk, factor, data, key_id, result);
  return DeliverProxyText(code, result, out);
}

int DataDecrypt(std::string_view key_id, std::string_view disk, std::string_view data,
                std::string_view factor, CallerText& out) {
  if (key_id.size() != kKeyIdLength || disk.size() != kDiskLength || data.empty()) return kBadArgument;
  std::string result;
  std::uint32_t code = DecryptData(Proxy(), disk, factor, data, key_id, result);
  return DeliverProxyText(code, result, out);
}

// Lets the token judge the proxy: the token supplies a random number, the proxy encrypts it, and
// the token receives the answer together with the key type. The status of that last command is the
// result.
int CheckProxy(std::uint8_t key_type) {
  OvixDevice& device = Device();
  std::string random;
  if (int result = GetRand(kChallengeLength, random); result != kOk) return result;
  std::string encrypted;
  const TokenSnapshot token = device.Snapshot();
  std::uint32_t code = ExternalAuth(Proxy(), token.number_text, random, token.application, key_type, encrypted);
  if (code != 0) return ProxyResult(code);
  return RecordStatus(device.WriteCommand(Command::kCheckProxy, key_type, 0, ChallengeBytes(encrypted)));
}

// Lets the proxy judge the disk: the proxy supplies a random number, the token computes an answer,
// and the proxy returns a verdict on it.
int CheckDisk(CallerText& out) {
  OvixDevice& device = Device();
  // One snapshot serves both requests, so they name the same token number even if the device
  // changes in between.
  const TokenSnapshot token = device.Snapshot();
  std::string random;
  std::uint32_t code = RequestInsideAuth(Proxy(), token.number_text, random);
  if (code != 0) return ProxyResult(code);
  // The command only starts the computation; its answer is fetched separately below, so a failed
  // command must stop here.
  if (RecordStatus(device.WriteCommand(Command::kGenerateInsideAuth, 0, 0, ChallengeBytes(random))) != kOk) {
    return kFailed;
  }
  std::string answer;
  // Nothing of an answer longer than a challenge's goes on to the proxy.
  if (int result = GetExeResult(kInsideAuthAnswerLength, answer); result != kOk) return result;
  std::string verdict;
  // `random` goes back as the text the proxy issued, not as the 16 bytes made from it for the
  // token.
  code = InsideAuth(Proxy(), token.number_text, random, answer, token.application, verdict);
  return DeliverOnSuccess(code, verdict, out);
}

}  // namespace ovix
