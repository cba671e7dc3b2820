#pragma once
// Listing one directory of a Codex home or of the history backups, where a listing that cannot be
// read is a failure of the whole operation rather than an empty directory.
#include <filesystem>
#include <functional>

namespace orvane {

// Calls `visit` for each entry of `dir` in the order the system lists them. Failing to open or to go
// on reading the listing throws AppError::io; what `visit` throws goes on unchanged.
void for_each_directory_entry(const std::filesystem::path& dir,
                              const std::function<void(const std::filesystem::directory_entry&)>& visit);

}  // namespace orvane
