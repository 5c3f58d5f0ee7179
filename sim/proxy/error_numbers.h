// The proxy's error numbers, sent in hex in the "错误" element (sim/README.md, "Proxy").
#pragma once

#include <cstdint>

namespace ovix::sim::proxy {

enum ErrorNumber : std::uint32_t {
  kNoError = 0,
  kNotARequest = 0x101,  // head, envelope, end marker or encoding
  kUnknownRoot = 0x102,
  kElementOutOfPlace = 0x103,  // missing, out of order, repeated or unexpected
  kWrongForm = 0x104,
  kNoSuchDisk = 0x105,
  kNoSuchKey = 0x106,
  kNotAnApplication = 0x107,
  kWrongKeyType = 0x108,
  kNotWholeBlocks = 0x109,
  kPackageFailed = 0x10A,
  kInternalAuthenticationFailed = 0x10B,  // or no challenge open
  kNotAuthentic = 0x10C,
  kDiskStateOutOfRange = 0x10D,
};

}  // namespace ovix::sim::proxy
