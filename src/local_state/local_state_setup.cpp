#include "local_state/local_state_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/app_error.h"

namespace orvane {

namespace {
void make_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw AppError::io_errno(ec.value());
}
}  // namespace

std::shared_ptr<Database> open_app_database(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path file = app_data_dir / kDatabaseFileName;
  make_directories(file.parent_path());
  return Database::open(file);
}

std::filesystem::path prepare_backups_dir(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path dir = app_data_dir / "backups";
  make_directories(dir);
  if (::chmod(dir.c_str(), 0700) != 0) throw AppError::io_errno(errno);
  return dir;
}

}  // namespace orvane
