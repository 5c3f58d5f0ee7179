/*
 * Runs a command that arrives inside an encrypted package. RunSecureCommand derives a key from the
 * stored process key and the session's challenge, so a challenge must be there first. OpenPackage
 * decrypts the package and checks it against the data behind it, CarriedHandler picks the handler
 * by the first header byte, and CarriedCommand rebuilds the command that this handler then runs on
 * the same context.
 */
#include <algorithm>
#include <optional>

#include "common/data_package.h"
#include "common/key_ids.h"
#include "token/commands/carried_commands.h"
#include "token/commands/device_commands.h"
#include "token/commands/stock_and_invoice_commands.h"
#include "token/token_state.h"

namespace ovix::sim::token {
namespace {

constexpr std::size_t kDataLengthOffset = 22;
constexpr std::uint8_t kBlockMarker = 0xFE;

// The package that the proxy transformed under `process_key` at the start of
// `command_data`, checked against the data that follows it.
std::optional<PackageHeader> OpenPackage(const Key& process_key, ByteView command_data) {
  // The caller has already made sure that at least one unit is there; first() would otherwise
  // reach past the data.
  Bytes package = Decrypt(process_key, command_data.first(kPackageUnit));
  // The first unit tells how long the package is; only that much of the rest is package.
  std::size_t length = PackageLength(static_cast<std::uint32_t>(ReadBigEndian(package, kDataLengthOffset, 4)));
  // The length comes from the decrypted package itself, so it is bounded here before subspan uses
  // it.
  if (length > command_data.size()) return std::nullopt;
  Append(package, Decrypt(process_key, command_data.subspan(kPackageUnit, length - kPackageUnit)));
  std::optional<PackageHeader> header = ReadPackage(package);
  // Package and data must fill the command exactly; even one byte left over refuses it.
  if (!header || command_data.size() != header->package_length + header->data_length ||
      !DataMatchesPackage(package, *header, command_data.subspan(header->package_length))) {
    return std::nullopt;
  }
  return header;
}

Handler CarriedHandler(std::uint8_t package_type) {
  switch (package_type) {
    case 5:
      return UnlockPin;
    case 8:
      return SetClockByPackage;
    case 12:
      return DeleteUploadedData;
    // These types are also command codes, so their handlers come from the command table, while the
    // three above are named directly.
    case 16:
    case 18:
    case 26:
    case 27:
    case 29:
    case 35:
      return FindCommand(package_type)->handler;
    default:
      return nullptr;
  }
}

// The header record is bytes 1 to 15 of the carried command's block.
Command CarriedCommand(const PackageHeader& package, ByteView data) {
  Command command;
  // The marker shifts the header by one: header byte 0 becomes the code, byte 1 becomes p1 and
  // byte 14 becomes p2.
  command.block[0] = kBlockMarker;
  std::copy(package.header.begin(), package.header.end(), command.block.begin() + 1);
  command.code = command.block[1];
  command.p1 = command.block[2];
  command.p2 = command.block[15];
  command.data = data;
  return command;
}

}  // namespace

Answer RunSecureCommand(TokenContext& context, const Command& command) {
  if (command.p1 != 0) return Answer::Refuse(kWrongParameter);
  std::optional<Bytes> random = context.session.TakeChallenge();
  if (!random) return Answer::Refuse(kNoChallenge);
  if (command.data.size() < kPackageUnit) return Answer::Refuse(kWrongLength);
  Key process_key = Diversify(LoadKey(context.database, context.session.disk, kProcessKey), *random);
  std::optional<PackageHeader> package = OpenPackage(process_key, command.data);
  if (!package) return Answer::Refuse(kCheckFailed);
  Handler handler = CarriedHandler(package->header[0]);
  if (handler == nullptr) return Answer::Refuse(kWrongParameter);
  if (!IsCarriedCommandHeader(package->header)) return Answer::Refuse(kCheckFailed);
  return handler(context, CarriedCommand(*package, command.data.subspan(package->package_length)));
}

}  // namespace ovix::sim::token
