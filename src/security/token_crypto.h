// Encryption and decryption by the token itself, in parts of at most 512 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

inline constexpr std::uint8_t kEncryptMode = 0;
inline constexpr std::uint8_t kDecryptStripMode = 1;

// 0x80 and zeros up to the next multiple of 16; nothing when already a multiple.
void AddPadding(std::vector<std::uint8_t>& bytes);
// Drops the last 0x80 and everything after it; no 0x80 leaves nothing.
void RemovePadding(std::vector<std::uint8_t>& bytes);

// Mode 0 encrypts the characters of `text` and gives hex; any other mode decrypts
// `text` read as hex and gives the plain text up to its first zero byte.
int DataEnDecrypt(std::uint8_t mode, std::string_view text, std::string& result);
// Pads `data` in every mode; mode 1 strips the padding from the result.
int DataEnDecryptEx(std::uint8_t mode, std::span<const std::uint8_t> data,
                    std::vector<std::uint8_t>& result);

}  // namespace ovix
