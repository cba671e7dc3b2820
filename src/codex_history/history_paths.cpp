/*
 * Gives workspace paths one spelling, orders paths, and reads a file's modification time to the
 * nanosecond through POSIX stat.
 */
#include "codex_history/history_paths.h"

#include <sys/stat.h>

namespace orvane {

namespace fs = std::filesystem;

std::string normalize_workspace_path(const std::string& path) {
  std::string text;
  if (path.starts_with("\\\\?\\UNC\\")) {
    text = "//" + path.substr(8);
  } else if (path.starts_with("\\\\?\\")) {
    text = path.substr(4);
  } else {
    text = path;
  }
  // Only drive-letter paths and paths that start with two backslashes are rewritten; e.g.
  // "\\?\C:\x\" loses its prefix to "C:\x\", becomes "C:/x/", and the loop trims it to "C:/x",
  // while "C:/" (three characters) keeps its root slash.
  if (text.starts_with("\\\\") || (text.size() >= 2 && text[1] == ':')) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    while (text.size() >= 4 && text.back() == '/') text.pop_back();
  }
  return text;
}

bool path_less(const fs::path& a, const fs::path& b) { return a.compare(b) < 0; }

std::optional<FileTime> file_modified_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

}  // namespace orvane
