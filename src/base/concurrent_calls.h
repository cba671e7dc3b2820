#pragma once
// Runs a handful of independent blocking calls (typically requests to the same service) at the same
// time and waits for all of them. The pool only lends spare threads: every call the pool has not
// started yet is run by the waiting thread itself, so the calls always finish, however busy the pool
// is and however many callers wait on it at once.
#include <functional>
#include <vector>

#include "base/thread_pool.h"

namespace orvane {

// Returns when every call has finished. A call that throws does not stop the others; the first
// exception (in call order) is rethrown once all have finished.
void run_concurrently(ThreadPool& pool, std::vector<std::function<void()>> calls);

}  // namespace orvane
