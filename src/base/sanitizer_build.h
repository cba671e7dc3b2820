#pragma once
// Whether this build runs under the address or the thread sanitizer (scripts/test-sanitized): their
// runtimes keep state of their own for the whole process, hook process creation and signals, and
// reserve terabytes of address space up front, which a few places must allow for. gcc says so with
// __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

namespace orvane {

#ifdef ORVANE_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

#ifdef ORVANE_THREAD_SANITIZER
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif

}  // namespace orvane
