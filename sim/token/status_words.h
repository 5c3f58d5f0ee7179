// The token's status words (sim/README.md, "Status words").
#pragma once

#include <cstdint>

namespace ovix::sim::token {

enum StatusWord : std::uint16_t {
  kDone = 0x0000,
  kFirstPartTaken = 0xD201,
  kContinuationTaken = 0xD200,  // plus the part's number
  kNothingMoreToRead = 0xD200,
  kAuthenticationFailed = 0x6300,
  kWrongPin = 0x63C0,  // plus the tries left
  kStorageFailed = 0x6581,
  kWrongLength = 0x6700,
  kWrongDirection = 0x6981,
  kPinNotChecked = 0x6982,
  kPinBlocked = 0x6983,
  kNoChallenge = 0x6984,
  kNotAllowed = 0x6985,
  kCheckFailed = 0x6988,
  kMalformedRecord = 0x6A80,
  kNoApplication = 0x6A82,
  kNoRoom = 0x6A84,
  kWrongParameter = 0x6A86,
  kNotFound = 0x6A88,
  kNoCommand = 0x6D00,
  kMalformedBlock = 0x6E00,
  kCheckByteMismatch = 0x6F00,
};

}  // namespace ovix::sim::token
