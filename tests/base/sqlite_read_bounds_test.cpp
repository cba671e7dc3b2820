// The bounds of a read of another program's database hold while SQLite compiles that database's
// schema, which it does whole, before the first statement runs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/sqlite_database.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// A database whose schema holds `views` views of constant rows, each `bytes` long: written straight
// into the schema table, so that making it compiles nothing.
std::filesystem::path schema_of_constant_views(const testing::TempDir& dir, int views, size_t bytes) {
  const std::filesystem::path file = dir / "theirs.db";
  std::string rows = "(1)";
  while (rows.size() + 4 < bytes) rows += ",(1)";
  std::string sql = "CREATE TABLE t(x); PRAGMA writable_schema = ON;";
  for (int i = 0; i < views; ++i) {
    const std::string name = "v" + std::to_string(i);
    sql += "INSERT INTO sqlite_schema VALUES ('view', '" + name + "', '" + name + "', 0, 'CREATE VIEW " + name +
           " AS VALUES " + rows + "');";
  }
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  return file;
}

// A hundred views of 15 KB compile to some 250 MB; the read stops near its bound of memory, however
// long its time would allow.
TEST(SqliteReadBounds, CompilingTheSchemaStopsAtTheBoundOfMemory) {
  testing::TempDir dir;
  const std::filesystem::path file = schema_of_constant_views(dir, 100, 15'000);
  SqliteDatabase db = SqliteDatabase::open(file, SqliteAccess::ReadOnly);
  sqlite3_memory_highwater(1);
  const int64_t before = sqlite3_memory_used();
  db.bound_reads({.max_duration = std::chrono::minutes(5), .max_memory_growth = int64_t{8} << 20});
  EXPECT_NE(db.try_execute("SELECT count(*) FROM t"), SQLITE_OK);
  EXPECT_EQ(db.last_error_code(), SQLITE_INTERRUPT) << db.last_error_message();
  // The bound, and what the definition in compilation when it was reached takes (a few MB, twice).
  EXPECT_LT(sqlite3_memory_highwater(0) - before, int64_t{24} << 20);
}

// One definition longer than a statement may be fails the schema at once, before it is compiled.
TEST(SqliteReadBounds, ADefinitionLongerThanAStatementIsNotCompiled) {
  testing::TempDir dir;
  const std::filesystem::path file = schema_of_constant_views(dir, 1, 20'000);
  SqliteDatabase db = SqliteDatabase::open(file, SqliteAccess::ReadOnly);
  db.bound_reads({.max_statement_bytes = 16 << 10});
  EXPECT_NE(db.try_execute("SELECT count(*) FROM t"), SQLITE_OK);
  EXPECT_TRUE(db.last_error_message().starts_with("malformed database schema")) << db.last_error_message();
}

}  // namespace
}  // namespace orvane
