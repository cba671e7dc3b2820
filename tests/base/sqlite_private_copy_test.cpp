// Another program's database read through a private copy: what it committed to its write-ahead log is
// there, its own files come out byte for byte as they were, and the copy is gone afterwards.
#include "base/sqlite_private_copy.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/file_read.h"
#include "base/sqlite_database.h"
#include "base/started_programs.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A writer that keeps its connection open with every commit still in the log: the state of a
// program that is running.
class LoggingWriter {
 public:
  explicit LoggingWriter(const fs::path& file) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);");
  }
  ~LoggingWriter() { sqlite3_close(db_); }
  LoggingWriter(const LoggingWriter&) = delete;
  LoggingWriter& operator=(const LoggingWriter&) = delete;
  void run(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); }

 private:
  sqlite3* db_ = nullptr;
};

// Every file in `dir` with its bytes and its modification and change times.
std::map<std::string, std::string> copy_test_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    files[entry.path().filename().string()] =
        (entry.is_regular_file() ? testing::read_file(entry.path()) : std::string("(not a file)")) + "|" +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "|" +
        std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
  }
  return files;
}

int64_t rows_in_copy(const SqlitePrivateCopy& copy) {
  SqliteDatabase db = SqliteDatabase::open(copy.database(), SqliteAccess::ReadWrite);
  Statement count = db.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(count.step());
  return count.integer(0);
}

TEST(SqlitePrivateCopy, HoldsWhatTheLogCommittedAndLeavesTheOriginalAsItWas) {
  testing::TempDir dir;
  const fs::path file = dir / "theirs" / "data.db";
  const fs::path parent = dir / "ours";
  fs::create_directories(parent);
  LoggingWriter writer(file);
  writer.run("INSERT INTO t VALUES (1), (2), (3);");
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
  ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);
  const auto before = copy_test_files(file.parent_path());

  fs::path folder;
  {
    const SqlitePrivateCopy copy = SqlitePrivateCopy::make(file, parent);
    folder = copy.folder();
    EXPECT_EQ(folder.parent_path(), parent);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(rows_in_copy(copy), 3);
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(parent));
  EXPECT_EQ(copy_test_files(file.parent_path()), before);
}

// SQLite looks for the log beside the file a link leads to, and so does the copy.
TEST(SqlitePrivateCopy, FollowsALinkToTheDatabaseAndFindsItsLogThere) {
  testing::TempDir dir;
  const fs::path target = dir / "elsewhere" / "data.db";
  LoggingWriter writer(target);
  writer.run("INSERT INTO t VALUES (1), (2);");
  const fs::path link = dir / "home" / "data.db";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  EXPECT_EQ(rows_in_copy(SqlitePrivateCopy::make(link, dir.path())), 2);
}

TEST(SqlitePrivateCopy, RefusesAtOnceWhatItMustNotCopy) {
  testing::TempDir dir;
  const fs::path parent = dir / "ours";
  fs::create_directories(parent);
  const fs::path file = dir / "data.db";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    SqliteCopyBounds bounds;
    std::string failure;
  };
  const auto plain_database = [&] {
    fs::remove_all(dir / "data.db-wal");
    LoggingWriter writer(file);
    writer.run("INSERT INTO t VALUES (zeroblob(100000));");
  };
  const Case cases[] = {
      {"a pipe for the database", [&] { testing::make_hostile_file(testing::HostileFile::Fifo, file); }, {},
       "本地文件操作失败：" + file.string() + " 不是普通文件，已停止读取"},
      {"a link to a device for the database",
       [&] { testing::make_hostile_file(testing::HostileFile::DeviceLink, file); }, {},
       "本地文件操作失败：" + file.string() + " 不是普通文件，已停止读取"},
      {"a pipe for the log",
       [&] {
         plain_database();
         testing::make_hostile_file(testing::HostileFile::Fifo, file.string() + "-wal");
       },
       {}, "本地文件操作失败：" + file.string() + "-wal 不是普通文件，已停止读取"},
      {"a database above the bound", plain_database, {.max_bytes = 64 * 1024},
       "本地文件操作失败：" + file.string() + " 大于 65536 字节，已停止读取"},
      {"a deadline already passed", plain_database, {.deadline = std::chrono::steady_clock::now()},
       "本地文件操作失败：复制数据库超过时间上限，已停止读取"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    c.arrange();
    testing::run_promptly([&] {
      try {
        SqlitePrivateCopy::make(file, parent, c.bounds);
        ADD_FAILURE() << "copied";
      } catch (const AppError& e) {
        EXPECT_EQ(e.display(), c.failure);
      }
    });
    EXPECT_TRUE(fs::is_empty(parent));
  }
}

// The copy holds what the other program keeps, its keys too: a process told to end (as a session
// ends it, or Ctrl+C) does not leave it behind. The process still ends by the signal.
TEST(SqlitePrivateCopy, AProcessToldToEndLeavesNoCopy) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    testing::TempDir dir;
    const fs::path file = dir / "theirs" / "data.db";
    const fs::path parent = dir / "ours";
    fs::create_directories(parent);
    LoggingWriter(file).run("INSERT INTO t VALUES ('sk-secret');");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
      end_started_programs_on_termination_signals();
      const SqlitePrivateCopy copy = SqlitePrivateCopy::make(file, parent);
      // Open, as the import scan holds it while it reads.
      SqliteDatabase db = SqliteDatabase::open(copy.database(), SqliteAccess::ReadWrite);
      [[maybe_unused]] const ssize_t told = ::write(ready[1], "1", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_FALSE(fs::is_empty(parent));
    ::kill(reader, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(testing::names_in(parent), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvane
