#pragma once
// Holds a thread at the moment it lets its signals through again after holding them all back (as the
// program runner does around each start): a moment no timing from outside can hit. The test executable
// defines `pthread_sigmask` itself, so every call the program makes comes here first and then goes on
// to the real one. Linked only into the executable of the tests that use it.
#include <functional>

namespace orvane::testing {

// The next call that lets SIGTERM through again, after one that held it back, first runs `hold`
// while every signal is still held back. Once.
void before_signals_are_let_through(std::function<void()> hold);

}  // namespace orvane::testing
