#pragma once
// A temporary directory removed with everything in it when the test ends.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names of the entries of `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// The permission bits (07777) of `path`; a path that cannot be read is a test failure.
mode_t mode_of(const std::filesystem::path& path);

}  // namespace orvane::testing
