// The token's own changes that a secure command carries, and what they share with the
// plain commands beside them.
#pragma once

#include <string>

#include "state/database.h"
#include "token/command.h"

namespace ovix::sim::token {

// Package type 5: a cryptogram under key 2353 of the identity bytes gives the PIN its tries back.
Answer UnlockPin(TokenContext& context, const Command& carried);
// Package type 8: the clock cryptogram under key 3003 itself, where code 8 takes a
// diversified key.
Answer SetClockByPackage(TokenContext& context, const Command& carried);

int PinRetriesLeft(Database& database, const std::string& disk);

}  // namespace ovix::sim::token
