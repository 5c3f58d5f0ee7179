// The simulated world's cryptography: SM4 through OpenSSL EVP. Every function here throws
// std::runtime_error when OpenSSL fails, which only a broken installation makes it do.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace ovix::sim {

inline constexpr std::size_t kBlockSize = 16;
using Key = std::array<std::uint8_t, kBlockSize>;
using Mac = std::array<std::uint8_t, 4>;

// SM4-ECB over whole blocks, no padding; `data.size()` must be a multiple of 16.
Bytes Encrypt(const Key& key, ByteView data);
Bytes Decrypt(const Key& key, ByteView data);
// E(key, factor) for a 16-byte factor; the key itself for an empty one.
Key Diversify(const Key& key, ByteView factor);
// The first four bytes of CMAC-SM4.
Mac ComputeMac(const Key& key, ByteView data);
std::array<std::uint8_t, kBlockSize> ComputeCmac(const Key& key, ByteView data);

Bytes RandomBytes(std::size_t count);
Key RandomKey();

}  // namespace ovix::sim
