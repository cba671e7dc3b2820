/*
 * Walks one directory with the error-code forms of the iterator calls and turns any error into a
 * FileError naming the directory. The check after the loop catches a failed last step that ended
 * the loop.
 */
#include "codex_history/directory_listing.h"

#include "base/file_error.h"

namespace orvane {

void for_each_directory_entry(const std::filesystem::path& dir,
                              const std::function<void(const std::filesystem::directory_entry&)>& visit) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) throw FileError(ec.value(), dir);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) throw FileError(ec.value(), dir);
    visit(*it);
  }
  if (ec) throw FileError(ec.value(), dir);
}

}  // namespace orvane
