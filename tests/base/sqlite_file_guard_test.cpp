// SQLite files of other programs: whatever SQLite opens (the database, later its journal) must be a
// regular file, checked on the descriptor SQLite then uses, so a pipe or a device fails at once.
#include "base/sqlite_file_guard.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/file_read.h"
#include "base/sqlite_database.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(SqliteFileGuard, APipeOrADeviceIsRefusedInEveryAccessMode) {
  testing::TempDir dir;
  const fs::path file = dir / "state_5.sqlite";
  for (const testing::HostileFile kind : {testing::HostileFile::Fifo, testing::HostileFile::DeviceLink}) {
    testing::make_hostile_file(kind, file);
    for (const SqliteAccess access : {SqliteAccess::ReadOnly, SqliteAccess::Immutable, SqliteAccess::ReadWrite}) {
      SCOPED_TRACE(std::string(testing::hostile_file_name(kind)) + " " + std::to_string(static_cast<int>(access)));
      testing::run_promptly([&] {
        try {
          SqliteDatabase::open(file, access);
          ADD_FAILURE() << "opened";
        } catch (const FileRefusedError& e) {
          EXPECT_EQ(e.reason(), FileRefusal::NotRegularFile);
          EXPECT_EQ(e.display(), "本地文件操作失败：" + file.string() + " 不是普通文件，已停止读取");
        }
      });
    }
  }
}

// SQLite opens a rollback journal beside the database on its own, during a read: a pipe there would
// stop the read as surely as one in the database's place.
TEST(SqliteFileGuard, APipeWhereTheJournalBelongsFailsTheReadAtOnce) {
  testing::TempDir dir;
  const fs::path file = dir / "state_5.sqlite";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(writer), SQLITE_OK);
  ASSERT_EQ(::mkfifo((file.string() + "-journal").c_str(), 0600), 0);
  for (const SqliteAccess access : {SqliteAccess::ReadOnly, SqliteAccess::ReadWrite}) {
    testing::run_promptly([&] {
      SqliteDatabase db = SqliteDatabase::open(file, access);
      EXPECT_NE(db.try_execute("SELECT count(*) FROM t"), SQLITE_OK);
    });
  }
}

TEST(SqliteFileGuard, RegularFilesOpenAsBefore) {
  testing::TempDir dir;
  const fs::path file = dir / "state_5.sqlite";
  {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (7);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Left open, so that the WAL and shared-memory files stay beside the database.
    SqliteDatabase db = SqliteDatabase::open(file, SqliteAccess::ReadOnly);
    Statement read = db.prepare("SELECT x FROM t");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.integer(0), 7);
    ASSERT_EQ(sqlite3_close(writer), SQLITE_OK);
  }
  SqliteDatabase db = SqliteDatabase::open(file, SqliteAccess::ReadWrite);
  db.execute("INSERT INTO t VALUES (8)");
  EXPECT_FALSE(take_refused_sqlite_file());
}

}  // namespace
}  // namespace orvane
