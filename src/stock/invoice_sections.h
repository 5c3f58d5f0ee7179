// The token's invoice sections: storing one, reading them back and deleting unused
// ones, the writes in the four write modes. Each function expects an open token and
// its arguments present; the exports check them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix {

// Section data of at most 8192 bytes: 16384 digits in every mode.
inline constexpr std::size_t kMaxSectionDigits = 16384;
// Deletion data of at most 4096 bytes.
inline constexpr std::size_t kMaxDeletionDigits = 8192;

// In mode 3 `flag` chooses the proxy's factor: 0 none, 1 fresh random bytes, any other
// value no encryption and no data. Modes 2 and 3 pass it to the token as P1. An
// unknown mode does nothing.
int WriteInvoSection(std::uint8_t mode, std::uint8_t flag, std::string_view text);

// Kinds 0 to 2.
int QueryInvoSection(std::uint8_t kind, std::string& hex);

// Kind 0 names one section by its invoice key (`text`, two digits per byte of the
// selected type's key); kind 1 those the token designates itself. Modes 0 and 2 send
// `text` as it is; modes 1 and 3 have the proxy encrypt the selector built from kind and
// key.
int DeleteUnusedInvoSection(std::uint8_t mode, std::uint8_t kind, std::string_view text);

}  // namespace ovix
