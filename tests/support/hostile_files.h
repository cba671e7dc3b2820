#pragma once
// Files a reader must refuse at once instead of waiting or loading them: a FIFO nobody writes to (its
// open waits for ever without O_NONBLOCK), a link to /dev/zero (a read that never ends) and a sparse
// file of 2 GiB (a size no configuration has). Tests put one where a tool's file belongs and require
// the operation to answer promptly, with bounded memory.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvane::testing {

enum class HostileFile { Fifo, DeviceLink, SparseHuge };
inline constexpr HostileFile kHostileFiles[] = {HostileFile::Fifo, HostileFile::DeviceLink, HostileFile::SparseHuge};

std::string_view hostile_file_name(HostileFile kind);

// Replaces whatever is at `path` (creating its parent) with the hostile file.
void make_hostile_file(HostileFile kind, const std::filesystem::path& path);

// Runs `body` on a thread of its own with at most `extra_memory` more address space than the
// process has now, and waits for it at most `limit` (stretched in sanitizer builds). A body that does not finish in time ends the
// test process with a message naming the test (so a regression fails instead of hanging the
// suite); one that tries to load an endless file fails with std::bad_alloc inside the ceiling.
// Exceptions of the body reach the caller.
void run_promptly(const std::function<void()>& body, std::chrono::seconds limit = std::chrono::seconds(20),
                  size_t extra_memory = size_t{1} << 30);

}  // namespace orvane::testing
