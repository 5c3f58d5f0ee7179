#include "crypto/sm4.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ovix::sim {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

void Require(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

Bytes RunCipher(const Key& key, ByteView data, bool encrypt) {
  if (data.size() % kBlockSize != 0) throw std::invalid_argument("SM4 data is not in whole blocks");
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  Require(context != nullptr, "cipher context");
  Require(EVP_CipherInit_ex(context.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1,
          "SM4 set-up");
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  Bytes out(data.size() + kBlockSize);
  int written = 0;
  int finished = 0;
  if (!data.empty()) {
    Require(EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) == 1,
            "SM4");
  }
  Require(EVP_CipherFinal_ex(context.get(), out.data() + written, &finished) == 1, "SM4 final");
  out.resize(static_cast<std::size_t>(written + finished));
  return out;
}

}  // namespace

Bytes Encrypt(const Key& key, ByteView data) { return RunCipher(key, data, true); }
Bytes Decrypt(const Key& key, ByteView data) { return RunCipher(key, data, false); }

Key Diversify(const Key& key, ByteView factor) {
  if (factor.empty()) return key;
  if (factor.size() != kBlockSize) throw std::invalid_argument("a diversification factor has 16 bytes");
  Bytes derived = Encrypt(key, factor);
  Key result{};
  std::copy(derived.begin(), derived.end(), result.begin());
  return result;
}

std::array<std::uint8_t, kBlockSize> ComputeCmac(const Key& key, ByteView data) {
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  Require(mac != nullptr, "CMAC");
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(EVP_MAC_CTX_new(mac.get()));
  Require(context != nullptr, "CMAC context");
  char cipher_name[] = "SM4-CBC";
  OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher_name, 0),
                             OSSL_PARAM_construct_end()};
  Require(EVP_MAC_init(context.get(), key.data(), key.size(), parameters) == 1, "CMAC set-up");
  Require(EVP_MAC_update(context.get(), data.data(), data.size()) == 1, "CMAC");
  std::array<std::uint8_t, kBlockSize> tag{};
  std::size_t length = 0;
  Require(EVP_MAC_final(context.get(), tag.data(), &length, tag.size()) == 1 && length == tag.size(),
          "CMAC final");
  return tag;
}

Mac ComputeMac(const Key& key, ByteView data) {
  std::array<std::uint8_t, kBlockSize> tag = ComputeCmac(key, data);
  Mac mac;
  std::copy_n(tag.begin(), mac.size(), mac.begin());
  return mac;
}

Bytes RandomBytes(std::size_t count) {
  Bytes bytes(count);
  Require(count == 0 || RAND_bytes(bytes.data(), static_cast<int>(count)) == 1, "random bytes");
  return bytes;
}

Key RandomKey() {
  Bytes bytes = RandomBytes(kBlockSize);
  Key key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace ovix::sim
