/*
 * Keeps one optional deadline per thread: the outermost scope fills it from the process-wide
 * budget and clears it at its end, and nested scopes leave it alone.
 */
#include "frame/call_deadline.h"

#include <atomic>
#include <optional>

#include "frame/call_budget_for_testing.h"

namespace ovix {
namespace {

// Relaxed order is enough because no other data is published along with the number.
std::atomic<std::chrono::milliseconds::rep> call_budget{kCallBudget.count()};

// Per thread: calls on different threads have deadlines of their own.
constinit thread_local std::optional<Deadline> call_deadline;

}  // namespace

CallDeadlineScope::CallDeadlineScope() : outermost_(!call_deadline) {
  if (outermost_) call_deadline.emplace(std::chrono::milliseconds(call_budget.load(std::memory_order_relaxed)));
}

CallDeadlineScope::~CallDeadlineScope() {
  if (outermost_) call_deadline.reset();
}

Deadline CurrentCallDeadline() { return call_deadline.value_or(Deadline()); }

void UseCallBudgetForTesting(std::chrono::milliseconds budget) {
  call_budget.store(budget.count(), std::memory_order_relaxed);
}

}  // namespace ovix
