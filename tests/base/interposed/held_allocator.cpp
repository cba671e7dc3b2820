#include "base/interposed/held_allocator.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// The C library's own allocator, under the names it exports for a replacement to call.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace orvane::testing {
namespace {

std::atomic<bool> allocator_held{false};

// Never returns once the allocator is held: a lock that is never released.
void wait_while_held() {
  if (!allocator_held.load()) return;
  for (;;) ::pause();
}

}  // namespace

void hold_allocator() { allocator_held.store(true); }

}  // namespace orvane::testing

extern "C" {

void* malloc(size_t size) {
  orvane::testing::wait_while_held();
  return __libc_malloc(size);
}

void free(void* pointer) {
  orvane::testing::wait_while_held();
  __libc_free(pointer);
}

void* calloc(size_t count, size_t size) {
  orvane::testing::wait_while_held();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  orvane::testing::wait_while_held();
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  orvane::testing::wait_while_held();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"
