#pragma once
// Replaces a folder at the very moment the code under test opens it, after it was listed as a folder:
// a moment no timing from outside can hit. The test executable defines `openat` itself, so every call
// the program makes (not those inside the C library) comes here first and then goes on to the real one.
// Linked only into the executable of the tests that use it.
#include <functional>
#include <string>

namespace orvane::testing {

// The next opening of an entry named `name` as a directory (O_DIRECTORY, relative to its folder) first
// runs `swap`, then opens whatever is there by then. Once; a later call replaces an unused one.
void swap_folder_when_opened(const std::string& name, std::function<void()> swap);

// Whether the swap asked for last has run.
bool folder_swapped();

}  // namespace orvane::testing
