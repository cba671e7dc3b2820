#pragma once
// The process-wide TLS and HTTP library initialisation, done once before any thread starts requests.

namespace orvane {

// Initialises once; later calls return the first result. Throws AppError Message
// "无法初始化 TLS 加密提供者" when it failed.
void tls_provider_ready();

}  // namespace orvane
