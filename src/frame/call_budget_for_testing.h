// Lets unit tests show a call's deadline without waiting for the real one.
#pragma once

#include <chrono>

namespace ovix {

// The budget of the calls that start from now on; kCallBudget restores the real one.
void UseCallBudgetForTesting(std::chrono::milliseconds budget);

}  // namespace ovix
