#pragma once

namespace orvane::platform {

// The process entry: single instance, shell, setup, event loop. Returns the exit code.
int run(int argc, char** argv);

}  // namespace orvane::platform
