#pragma once
// Makes the next listing of an open folder fail as the C library does when it cannot allocate one: a
// moment no folder on disk brings about. The test executable defines `fdopendir` itself, so every call
// the program makes comes here first and then goes on to the real one. Linked only into the executable
// of the tests that use it.

namespace orvane::testing {

// The next fdopendir fails with `error`, leaving its descriptor as it was (still the caller's). Once.
void fail_next_listing(int error);

// Whether the failure armed last has been handed out.
bool listing_failed();

}  // namespace orvane::testing
