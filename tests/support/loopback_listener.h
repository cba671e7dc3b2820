#pragma once
// A listening TCP socket on 127.0.0.1 at a port the system picks, for the test servers that speak
// plain sockets (a server that never answers, a relay that drops connections).
#include <cstdint>

namespace orvane::testing {

struct LoopbackListener {
  int fd;
  uint16_t port;
};

// Throws std::runtime_error naming `who` when no socket can listen.
LoopbackListener listen_on_loopback(const char* who);

}  // namespace orvane::testing
