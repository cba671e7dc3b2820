#pragma once
// A stand-in for the C library's allocator in front of the real one: it passes every call through
// until `hold_allocator` is called, and from then on every call waits for ever, as a call does when
// the crash came while another call held the allocator's lock. What a crash handler does after that
// must not allocate, or the process hangs instead of dying.
namespace orvane::testing {

void hold_allocator();

}  // namespace orvane::testing
