#include "crypto/pin_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "crypto/sm4.h"

namespace ovix::sim {
namespace {

// Enough to make a stolen state file's PINs costly, little enough for a test's many checks.
constexpr int kIterations = 20000;
constexpr std::size_t kHashLength = 32;

}  // namespace

Bytes NewPinSalt() { return RandomBytes(16); }

Bytes HashPin(std::string_view pin, ByteView salt) {
  Bytes hash(kHashLength);
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                        kIterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1) {
    throw std::runtime_error("OpenSSL: PBKDF2");
  }
  return hash;
}

bool PinMatches(std::string_view pin, ByteView salt, ByteView hash) {
  Bytes computed = HashPin(pin, salt);
  return hash.size() == computed.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

}  // namespace ovix::sim
