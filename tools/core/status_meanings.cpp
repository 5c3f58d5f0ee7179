#include "core/status_meanings.h"

#include <array>

namespace ovix::tool {
namespace {

enum class Source { kToken, kProxy };

struct Meaning {
  Source source;
  std::uint32_t value;
  std::uint32_t mask;  // the bits that must equal value; the rest is a count shown as {n}
  const char* text;
};

// Token words are the token's (as ovix-sim documents them, sim/README.md), library codes
// the library's (include/ovixbase.h), proxy numbers the service's (again as ovix-sim
// answers them).
constexpr std::array kMeanings{
    Meaning{Source::kToken, 0x0001, 0xFFFFFFFF, "a fault inside the exchange with the token"},
    Meaning{Source::kToken, 0x0002, 0xFFFFFFFF, "no token is open, or the command was too long to send"},
    Meaning{Source::kToken, 0x0003, 0xFFFFFFFF, "the exchange with the token failed: it is gone or did not answer"},
    Meaning{Source::kToken, 0x0004, 0xFFFFFFFF, "the token answered with more data than asked for"},
    Meaning{Source::kToken, 0xF103, 0xFFFFFFFF, "the token's reply failed the library's check"},
    Meaning{Source::kToken, 0x6300, 0xFFFFFFFF, "authentication failed"},
    Meaning{Source::kToken, 0x63C0, 0xFFFFFFF0, "wrong PIN, {n} tries left"},
    Meaning{Source::kToken, 0x6700, 0xFFFFFFFF, "wrong length"},
    Meaning{Source::kToken, 0x6981, 0xFFFFFFFF, "wrong direction for the command"},
    Meaning{Source::kToken, 0x6982, 0xFFFFFFFF, "the PIN has not been checked in this session"},
    Meaning{Source::kToken, 0x6983, 0xFFFFFFFF, "the PIN is blocked"},
    Meaning{Source::kToken, 0x6984, 0xFFFFFFFF, "no 16 random bytes outstanding"},
    Meaning{Source::kToken, 0x6985, 0xFFFFFFFF,
            "not allowed in this state (no type selected, already voided, section in use, nothing pending)"},
    Meaning{Source::kToken, 0x6988, 0xFFFFFFFF, "a cryptogram, package, CRC or MAC does not check"},
    Meaning{Source::kToken, 0x6A80, 0xFFFFFFFF, "a record inside the data is malformed"},
    Meaning{Source::kToken, 0x6A82, 0xFFFFFFFF, "no such application"},
    Meaning{Source::kToken, 0x6A84, 0xFFFFFFFF, "no room: no invoice numbers left, or the store is full"},
    Meaning{Source::kToken, 0x6A86, 0xFFFFFFFF, "wrong parameter, mode, kind or part number"},
    Meaning{Source::kToken, 0x6A88, 0xFFFFFFFF, "no such type, invoice, section or item"},
    Meaning{Source::kToken, 0x6D00, 0xFFFFFFFF, "no such command"},
    Meaning{Source::kToken, 0x6E00, 0xFFFFFFFF, "malformed command block"},
    Meaning{Source::kToken, 0x6F00, 0xFFFFFFFF, "the check byte does not match the data"},
    Meaning{Source::kToken, 0xD201, 0xFFFFFFFF, "a long write stopped after its first part"},
    Meaning{Source::kToken, 0xD200, 0xFFFFFF00, "a long transfer stopped after part {n}"},
    Meaning{Source::kProxy, 0x80000000, 0xFFFFFFFF, "cannot connect to the proxy"},
    Meaning{Source::kProxy, 0x80010000, 0xFFFFFFFF, "sending to the proxy failed"},
    Meaning{Source::kProxy, 0x80020000, 0xFFFFFFFF, "no reply from the proxy in time"},
    Meaning{Source::kProxy, 0x80020003, 0xFFFFFFFF, "the proxy's reply lacks its result, or its error names no number"},
    Meaning{Source::kProxy, 0x80020004, 0xFFFFFFFF, "the proxy's reply lacks its result element"},
    Meaning{Source::kProxy, 0x80020009, 0xFFFFFFFF, "the proxy's reply is incomplete or too long"},
    Meaning{Source::kProxy, 0x101, 0xFFFFFFFF, "the proxy: not a request (head, envelope, end marker or encoding)"},
    Meaning{Source::kProxy, 0x102, 0xFFFFFFFF, "the proxy: unknown request"},
    Meaning{Source::kProxy, 0x103, 0xFFFFFFFF, "the proxy: an element missing, out of order, repeated or unexpected"},
    Meaning{Source::kProxy, 0x104, 0xFFFFFFFF, "the proxy: a value of the wrong form"},
    Meaning{Source::kProxy, 0x105, 0xFFFFFFFF, "the proxy: no such disk"},
    Meaning{Source::kProxy, 0x106, 0xFFFFFFFF, "the proxy: no such key identifier"},
    Meaning{Source::kProxy, 0x107, 0xFFFFFFFF, "the proxy: not an application of the token"},
    Meaning{Source::kProxy, 0x108, 0xFFFFFFFF, "the proxy: key type not 0 or 1"},
    Meaning{Source::kProxy, 0x109, 0xFFFFFFFF, "the proxy: data not in whole 16-byte blocks"},
    Meaning{Source::kProxy, 0x10A, 0xFFFFFFFF, "the proxy: the package does not check"},
    Meaning{Source::kProxy, 0x10B, 0xFFFFFFFF, "the proxy: internal authentication failed, or no challenge open"},
    Meaning{Source::kProxy, 0x10C, 0xFFFFFFFF, "the proxy: the scan code is not authentic"},
    Meaning{Source::kProxy, 0x10D, 0xFFFFFFFF, "the proxy: disk state out of range"},
};

std::string WithCount(const Meaning& meaning, std::uint32_t status) {
  std::string text = meaning.text;
  const std::size_t mark = text.find("{n}");
  if (mark != std::string::npos) text.replace(mark, 3, std::to_string(status & ~meaning.mask));
  return text;
}

}  // namespace

std::string StatusMeaning(int result, std::uint32_t status) {
  const Source source = result == -4 ? Source::kProxy : Source::kToken;
  for (const Meaning& meaning : kMeanings) {
    if (meaning.source == source && (status & meaning.mask) == meaning.value) return WithCount(meaning, status);
  }
  return "";
}

std::string ResultMeaning(int result) {
  switch (result) {
    case -1: return "the token refused or failed";
    case -2: return "no token is open";
    case -3: return "an argument is missing or has the wrong length";
    case -4: return "a request to the proxy failed";
    default: return "result " + std::to_string(result);
  }
}

}  // namespace ovix::tool
