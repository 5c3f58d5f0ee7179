#include "security/token_crypto.h"

#include <algorithm>

#include "frame/hex_text.h"
#include "frame/last_error.h"
#include "library.h"

namespace ovix {
namespace {

constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kPartLength = 512;
constexpr std::uint8_t kPaddingMarker = 0x80;

// Each part goes to the token and its answer replaces it in place. A short answer
// means the token kept the rest, which therefore starts the next part again. The plain
// side, what goes into encryption or comes out of decryption, never reaches the log.
int RunParts(std::uint8_t mode, std::vector<std::uint8_t>& buffer) {
  OvixDevice& device = Device();
  const bool encrypting = mode == kEncryptMode;
  const DataTrace sent = encrypting ? DataTrace::kMasked : DataTrace::kInClear;
  const DataTrace answered = encrypting ? DataTrace::kInClear : DataTrace::kMasked;
  for (std::size_t offset = 0; offset < buffer.size();) {
    std::span<std::uint8_t> part =
        std::span(buffer).subspan(offset, std::min(buffer.size() - offset, kPartLength));
    if (RecordStatus(device.WriteCommand(Command::kDataEnDecrypt, mode, 0, part, sent)) != kOk) return kFailed;
    std::size_t received = 0;
    if (RecordStatus(device.ReadCommand(Command::kReadResult, 0, 0, part, received, answered)) != kOk) {
      return kFailed;
    }
    if (received == 0) {
      // Nothing came back, so nothing would ever advance.
      SetLastError(kStatusReplyCheckFailed);
      return kFailed;
    }
    offset += received;
  }
  return kOk;
}

}  // namespace

void AddPadding(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() % kBlockLength == 0) return;
  bytes.push_back(kPaddingMarker);
  bytes.resize((bytes.size() + kBlockLength - 1) / kBlockLength * kBlockLength, 0);
}

void RemovePadding(std::vector<std::uint8_t>& bytes) {
  auto marker = std::find(bytes.rbegin(), bytes.rend(), kPaddingMarker);
  bytes.erase(marker == bytes.rend() ? bytes.begin() : std::prev(marker.base()), bytes.end());
}

int DataEnDecrypt(std::uint8_t mode, std::string_view text, std::string& result) {
  std::vector<std::uint8_t> buffer;
  if (mode == kEncryptMode) {
    buffer.assign(text.begin(), text.end());
    AddPadding(buffer);
  } else {
    buffer = HexToBytes(text);
  }
  if (RunParts(mode, buffer) != kOk) return kFailed;
  if (mode == kEncryptMode) {
    result = BytesToHex(buffer);
  } else {
    RemovePadding(buffer);
    result.assign(buffer.begin(), std::find(buffer.begin(), buffer.end(), 0));
  }
  return kOk;
}

int DataEnDecryptEx(std::uint8_t mode, std::span<const std::uint8_t> data,
                    std::vector<std::uint8_t>& result) {
  std::vector<std::uint8_t> buffer(data.begin(), data.end());
  AddPadding(buffer);
  if (RunParts(mode, buffer) != kOk) return kFailed;
  if (mode == kDecryptStripMode) RemovePadding(buffer);
  result = std::move(buffer);
  return kOk;
}

}  // namespace ovix
