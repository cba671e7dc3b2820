#include "local_state/local_state_setup.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(LocalStateSetup, DatabaseIsCreatedInTheDataDirectory) {
  testing::TempDir tmp;
  auto db = open_app_database(tmp / "fresh" / "data");
  EXPECT_TRUE(std::filesystem::exists(tmp / "fresh" / "data" / "zelk-desktop.sqlite3"));
  db->upsert_app_setting("k", "v");

  // A data directory that cannot be created (a file is in the way) fails as a file error.
  testing::write_file(tmp / "blocked", "");
  try {
    open_app_database(tmp / "blocked" / "data");
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
}

}  // namespace
}  // namespace orvane
