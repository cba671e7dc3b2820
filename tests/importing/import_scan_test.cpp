// The read-only scan: a CC Switch database built here after the layout of its `providers` table, a
// Codex++ relay profiles file in each of its modes, and the tools' live files. The scanned files must
// come out byte for byte as they went in.
#include "importing/import_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/file_read.h"
#include "importing/import_detection.h"
#include "support/failure_text.h"
#include "support/hostile_files.h"
#include "support/nested_json.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

struct ProviderRow {
  std::string id;
  std::string app_type;
  std::string name;
  std::string settings_config;
  int64_t sort_index = 0;
};

// The other switcher's database: table `providers` with the columns the scan reads, in WAL mode.
void write_cc_switch_db(const std::filesystem::path& file, const std::vector<ProviderRow>& rows,
                        const std::string& extra_sql = "") {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string sql =
      "PRAGMA journal_mode=WAL; CREATE TABLE providers (id TEXT NOT NULL, app_type TEXT NOT NULL, name TEXT NOT NULL, "
      "settings_config TEXT NOT NULL, sort_index INTEGER, PRIMARY KEY (id, app_type));";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const ProviderRow& row : rows) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO providers VALUES (?1, ?2, ?3, ?4, ?5)", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_text(stmt, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, row.app_type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, row.settings_config.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 5, row.sort_index);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  }
  if (!extra_sql.empty()) {
    ASSERT_EQ(sqlite3_exec(db, extra_sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

std::string codex_settings(const std::string& base_url, const std::string& token, const std::string& auth_key = "") {
  Json settings = Json::object();
  std::string config = "model = \"gpt-5\"\nmodel_provider = \"relay\"\n[model_providers.relay]\nbase_url = \"" + base_url +
                       "\"\n";
  if (!token.empty()) config += "experimental_bearer_token = \"" + token + "\"\n";
  settings["config"] = config;
  if (!auth_key.empty()) settings["auth"] = {{"OPENAI_API_KEY", auth_key}};
  return settings.dump();
}

// Every regular file below `dir` with its bytes and modification time.
std::map<std::string, std::pair<std::string, int64_t>> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    files[entry.path().string()] = {read_file(entry.path()),
                                    static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
  return files;
}

std::vector<std::string> locators(const ImportScan& scan) {
  std::vector<std::string> out;
  for (const auto& c : scan.candidates) out.push_back(c.locator);
  return out;
}

class ImportScanTest : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return dir_.path() / "home"; }
  ImportScan scan() const {
    return scan_import_sources(home(), {home() / ".codex", home() / ".claude", home() / ".gemini"},
                               testing::scaled(kCcSwitchMaxReadTime));
  }
  testing::TempDir dir_;
};

TEST_F(ImportScanTest, NothingToScanIsAnEmptyResultAndCreatesNothing) {
  std::filesystem::create_directories(home());
  const ImportScan result = scan();
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(ImportScanTest, ReadsTheCcSwitchDatabaseWithoutChangingIt) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  write_cc_switch_db(db, {
      {"c2", "codex", "B codex", codex_settings("https://relay.test/v1/", "sk-codex-b"), 2},
      {"c1", "codex", "A codex", codex_settings("https://relay.test", "", "sk-from-auth"), 1},
      {"c3", "codex", "local", codex_settings("http://127.0.0.1:8080", "sk-local"), 3},
      {"a1", "claude", "Claude", R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.test","ANTHROPIC_AUTH_TOKEN":" ",
                                     "ANTHROPIC_API_KEY":"sk-claude","ANTHROPIC_MODEL":"opus"}})", 0},
      {"a2", "claude", "Proxy", R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.test","ANTHROPIC_AUTH_TOKEN":"PROXY_MANAGED"}})", 1},
      {"a3", "claude", "Broken", "{not json", 2},
      {"a4", "claude", "No env", "[1]", 3},
      {"g1", "gemini", "Gemini", R"({"GOOGLE_GEMINI_BASE_URL":"https://relay.test/","GEMINI_API_KEY":"sk-gem"})", 0},
      {"o1", "opencode", "Other tool", R"({"env":{}})", 0},
  });
  const auto before = snapshot(home());

  const ImportScan result = scan();
  const std::string prefix = "~/.cc-switch/cc-switch.db#providers/";
  EXPECT_EQ(locators(result), (std::vector<std::string>{prefix + "claude/a1", prefix + "codex/c1", prefix + "codex/c2",
                                                        prefix + "gemini/g1"}));
  const ImportCandidate& claude = result.candidates[0];
  EXPECT_EQ(claude.source_kind, "cc_switch");
  EXPECT_EQ(claude.name, "Claude");
  EXPECT_EQ(claude.provider, Provider::Claude);
  EXPECT_EQ(claude.key, "sk-claude");
  EXPECT_EQ(claude.model, "opus");
  EXPECT_EQ(result.candidates[1].key, "sk-from-auth");
  EXPECT_EQ(result.candidates[2].endpoint, "https://relay.test/v1");
  EXPECT_EQ(result.candidates[2].model, "gpt-5");
  EXPECT_EQ(result.candidates[3].endpoint, "https://relay.test");
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_TRUE(result.warnings[0].starts_with("CC Switch Provider“Broken”配置无效：配置格式错误：")) << result.warnings[0];
  EXPECT_EQ(result.warnings[1], "CC Switch Provider“No env”扫描失败：Provider 配置缺少 env 对象");

  // Byte-identical, same modification times, and no journal, WAL or shared-memory file beside it.
  EXPECT_EQ(snapshot(home()), before);
}

TEST_F(ImportScanTest, CcSwitchFaultsAreWarnings) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  write_cc_switch_db(db, {{"ok", "claude", "Fine", R"({"ANTHROPIC_BASE_URL":"https://r.test","ANTHROPIC_API_KEY":"k"})"}},
                     "INSERT INTO providers VALUES (X'01', 'claude', 'blob id', '{}', 0);");
  ImportScan result = scan();
  EXPECT_EQ(result.candidates.size(), 1u);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_TRUE(result.warnings[0].starts_with("CC Switch Provider 行读取失败：")) << result.warnings[0];

  write_file(db, "this is not a database, but a file of text long enough to be read as one");
  const std::string before = read_file(db);
  result = scan();
  EXPECT_TRUE(result.candidates.empty());
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_TRUE(result.warnings[0].starts_with("CC Switch Provider 表读取失败：")) << result.warnings[0];
  EXPECT_EQ(read_file(db), before);

  std::filesystem::remove(db);
  std::filesystem::create_directories(db);  // a directory where the database should be
  result = scan();
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_TRUE(result.warnings[0].starts_with("CC Switch ")) << result.warnings[0];
}

// A CC Switch database made by `sql` alone (a `providers` view or table of its own making).
void write_database(const std::filesystem::path& file, const std::string& sql) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// A hostile database of the other switcher answers at once with one warning, whatever it makes the
// read compute: a million rows, a value of 900 MB, a stored value over the limit. A view is not read
// at all: the file of CC Switch holds a table.
TEST_F(ImportScanTest, AHostileCcSwitchDatabaseIsReadWithinBounds) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  const std::string ten = "CREATE TABLE d(k); INSERT INTO d VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9);";
  struct Case {
    const char* name;
    std::string sql;
    std::string warning;
  };
  const Case cases[] = {
      {"a view of a million rows by recursion",
       "CREATE VIEW providers AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
       "SELECT 'p' || i AS id, 'claude' AS app_type, 'n' || i AS name, '{' AS settings_config, i AS sort_index FROM n;",
       "CC Switch Provider 表读取失败：providers 是视图，本程序只读取数据表"},
      {"a view of a million rows by joins",
       ten + "CREATE VIEW providers AS SELECT a.k || b.k || c.k || e.k || f.k || g.k AS id, 'claude' AS app_type, "
             "'n' AS name, '{' AS settings_config, 0 AS sort_index FROM d a, d b, d c, d e, d f, d g;",
       "CC Switch Provider 表读取失败：providers 是视图，本程序只读取数据表"},
      {"a computed value of 900 MB",
       "CREATE VIEW providers AS SELECT 'p' AS id, 'claude' AS app_type, 'n' AS name, "
       "printf('%.*c', 900000000, 'x') AS settings_config, 0 AS sort_index;",
       "CC Switch Provider 表读取失败：providers 是视图，本程序只读取数据表"},
      {"a table of a million rows",
       "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT, sort_index INTEGER); "
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
       "INSERT INTO providers SELECT 'p' || i, 'claude', 'n', '{', -i FROM n;",
       "CC Switch Provider 查询失败：数据量超出扫描上限，已停止读取"},
      // SQLite computes such a column for an INSERT too (seconds here, many minutes under a sanitizer),
      // so the row is stored first and the column written into the schema after it: a row never holds
      // a column computed at every read, so the file reads as one made by that INSERT.
      {"a column computed to 900 MB at every read",
       "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, sort_index INTEGER); "
       "INSERT INTO providers VALUES ('p', 'claude', 'n', 0); PRAGMA writable_schema = ON; "
       "UPDATE sqlite_schema SET sql = 'CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, sort_index "
       "INTEGER, settings_config TEXT GENERATED ALWAYS AS (printf(''%.*c'', 900000000, ''x'')) VIRTUAL)' "
       "WHERE name = 'providers';",
       "CC Switch Provider 表读取失败：providers 表的 settings_config 列由表达式计算，本程序只读取存入的值"},
      {"a stored value over the limit",
       "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT, sort_index INTEGER); "
       "INSERT INTO providers VALUES ('p', 'claude', 'n', replace(hex(zeroblob(600000)), '0', 'x'), 0);",
       "CC Switch Provider 查询失败：配置内容超过 1 MiB 上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(db);
    write_database(db, c.sql);
    const ImportScan result = scan();
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.warnings, std::vector<std::string>{c.warning});
  }
}

// Rows past the limit are not read, and the scan says so once; the warnings of the rows it did read
// are bounded too, with the number left out.
TEST_F(ImportScanTest, RowsAndWarningsOfTheCcSwitchDatabaseAreBounded) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  write_cc_switch_db(db, {},
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
                     "INSERT INTO providers SELECT 'p' || i, 'claude', 'n' || i, CASE WHEN i <= 60 THEN '{' ELSE "
                     "'{\"ANTHROPIC_BASE_URL\":\"https://r.test\",\"ANTHROPIC_API_KEY\":\"k' || i || '\"}' END, i FROM n;");
  const ImportScan result = scan();
  EXPECT_EQ(result.candidates.size(), 1000u - 60u);
  ASSERT_EQ(result.warnings.size(), kImportMaxWarnings + 2);
  EXPECT_TRUE(result.warnings[0].starts_with("CC Switch Provider“n1”配置无效：")) << result.warnings[0];
  EXPECT_EQ(result.warnings[kImportMaxWarnings], "… 还有 10 条未显示");
  EXPECT_EQ(result.warnings.back(), "CC Switch Provider 超过 1000 条，只扫描了前 1000 条");
}

// A pipe or a device where the database belongs is refused at once, with the text of the tools' files.
TEST_F(ImportScanTest, ACcSwitchDatabaseThatIsNotARegularFileIsRefusedAtOnce) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  for (const testing::HostileFile kind : {testing::HostileFile::Fifo, testing::HostileFile::DeviceLink}) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, db);
    ImportScan result;
    testing::run_promptly([&] { result = scan(); });
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"CC Switch 数据库只读打开失败：" + db.string() + " 不是普通文件，已停止读取"});
  }
}

// Rows whose names and ids are 450 KiB long each: the names and ids are cut, and the values read stop
// at the total budget, so that the preview stays small whatever the database holds.
TEST_F(ImportScanTest, LongNamesAndIdsAreCutAndTheValuesReadAreBoundedInTotal) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  // A 450 KiB text in the name and in the id of each of 40 rows.
  write_database(db, "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT, "
                     "sort_index INTEGER); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                     "WHERE i < 40), piece(t) AS (SELECT replace(hex(zeroblob(230400)), '0', 'x')) "
                     "INSERT INTO providers SELECT 'p' || i || t, 'claude', '名称' || i || t, "
                     "'{\"ANTHROPIC_BASE_URL\":\"https://relay.test\",\"ANTHROPIC_API_KEY\":\"k' || i || '\"}', i "
                     "FROM c, piece;");
  ImportScan result;
  // Copying and reading these 36 MB can take longer than the scan's second on a busy machine; this test
  // is about the bounds of what is read, so the time bound gets room.
  const ImportToolDirs dirs{home() / ".codex", home() / ".claude", home() / ".gemini"};
  const auto budget = testing::scaled(std::chrono::seconds(15));
  testing::run_promptly([&] { result = scan_import_sources(home(), dirs, budget); }, std::chrono::seconds(20),
                        size_t{512} << 20);

  // Each row holds about 900 KiB: 18 of them fit in 16 MiB.
  ASSERT_EQ(result.candidates.size(), 18u);
  for (size_t i = 0; i < result.candidates.size(); ++i) {
    const ImportCandidate& c = result.candidates[i];
    const std::string row = std::to_string(i + 1);
    EXPECT_EQ(c.name, "名称" + row + std::string(kImportMaxTextChars - 2 - row.size(), 'x'));
    EXPECT_EQ(c.locator, "~/.cc-switch/cc-switch.db#providers/claude/p" + row +
                             std::string(kImportMaxTextChars - 1 - row.size(), 'x'));
    EXPECT_EQ(c.key, "k" + row);
  }
  EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                 "18 条 CC Switch Provider 的名称或 ID 超过 256 个字符，已截断为前 256 个字符",
                                 "CC Switch Provider 数据超过 16 MiB，只扫描了前 18 条"}));
}

// A schema that compiles to a hundred times its size (views of thousands of rows of constants, each
// within the bound of one statement, written straight into the schema table so that making the file
// is quick): the schema is compiled when it is first read, and that read stops within its bounds. A
// definition longer than a statement may be is not compiled at all.
TEST_F(ImportScanTest, ASchemaThatTakesLongToCompileIsStoppedWithinBounds) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  const auto schema_of_views = [](int views, size_t bytes) {
    std::string rows = "(1)";
    while (rows.size() + 4 < bytes) rows += ",(1)";
    std::string sql = "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT, sort_index "
                      "INTEGER); PRAGMA writable_schema = ON;";
    for (int i = 0; i < views; ++i) {
      const std::string name = "v" + std::to_string(i);
      sql += "INSERT INTO sqlite_schema VALUES ('view', '" + name + "', '" + name + "', 0, 'CREATE VIEW " + name +
             " AS VALUES " + rows + "');";
    }
    return sql;
  };
  const std::pair<std::string, std::string> cases[] = {
      {schema_of_views(300, 15'000), "CC Switch Provider 表读取失败：数据量超出扫描上限，已停止读取"},
      {schema_of_views(1, 20'000), "CC Switch Provider 表读取失败：数据库结构异常或过于复杂，已停止读取"},
  };
  for (const auto& [sql, warning] : cases) {
    SCOPED_TRACE(warning);
    std::filesystem::remove_all(home());
    write_database(db, sql);
    ImportScan result;
    const auto start = std::chrono::steady_clock::now();
    testing::run_promptly([&] { result = scan(); }, std::chrono::seconds(30), size_t{384} << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaled(std::chrono::seconds(5)));
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.warnings, std::vector<std::string>{warning});
  }
}

// What takes SQLite time and memory doubling with every level while it compiles the query, before
// any clock is looked at: `providers` as a view over twenty views that each join the one below to
// itself with "||" (a file of a few KiB that took 40 s and 0.9 GB), or a table whose column is built
// from generated columns in the same way. Neither is compiled: three previews at once answer at once.
TEST_F(ImportScanTest, NestedViewsAndChainedColumnsAreRefusedUnreadAlsoThreeAtOnce) {
  std::string views = "CREATE TABLE base(t TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                      "WHERE i < 1000) INSERT INTO base SELECT 'x' FROM c; CREATE VIEW v0 AS SELECT t FROM base;";
  for (int level = 1; level <= 20; ++level) {
    views += "CREATE VIEW v" + std::to_string(level) + " AS SELECT t || t AS t FROM v" + std::to_string(level - 1) + ";";
  }
  views += "CREATE VIEW providers AS SELECT t AS id, 'claude' AS app_type, t AS name, t AS settings_config, "
           "0 AS sort_index FROM v20;";
  std::string columns = "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, sort_index INTEGER, g0 TEXT";
  for (int level = 1; level <= 26; ++level) {
    columns += ", g" + std::to_string(level) + " TEXT GENERATED ALWAYS AS (g" + std::to_string(level - 1) + " || g" +
               std::to_string(level - 1) + ") VIRTUAL";
  }
  columns += ", settings_config TEXT GENERATED ALWAYS AS (g26) VIRTUAL); "
             "INSERT INTO providers (id, app_type, name, sort_index, g0) VALUES ('p', 'claude', 'n', 0, '');";
  const std::pair<std::string, std::string> cases[] = {
      {views, "CC Switch Provider 表读取失败：providers 是视图，本程序只读取数据表"},
      {columns, "CC Switch Provider 表读取失败：providers 表的 settings_config 列由表达式计算，本程序只读取存入的值"},
  };
  for (const auto& [sql, warning] : cases) {
    SCOPED_TRACE(warning);
    std::filesystem::remove_all(home());
    write_database(home() / ".cc-switch" / "cc-switch.db", sql);
    std::vector<ImportScan> results(3);
    const auto start = std::chrono::steady_clock::now();
    testing::run_promptly(
        [&] {
          std::vector<std::thread> previews;
          for (ImportScan& result : results) previews.emplace_back([&] { result = scan(); });
          for (std::thread& preview : previews) preview.join();
        },
        std::chrono::seconds(20), size_t{512} << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaled(std::chrono::seconds(5)));
    for (const ImportScan& result : results) {
      EXPECT_TRUE(result.candidates.empty());
      EXPECT_EQ(result.warnings, std::vector<std::string>{warning});
    }
  }
}

// CC Switch keeps its database in WAL mode: while it runs, what it last saved may be only in its log.
// The scan sees those rows, and leaves the database, the log and the shared-memory file as they were.
TEST_F(ImportScanTest, ReadsRowsCommittedToTheLogWithoutTouchingAnyFile) {
  const auto file = home() / ".cc-switch" / "cc-switch.db";
  write_cc_switch_db(file, {});
  sqlite3* running = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &running), SQLITE_OK);
  const std::string insert =
      "PRAGMA wal_autocheckpoint = 0; INSERT INTO providers VALUES ('a1', 'claude', 'Saved last', "
      "'{\"ANTHROPIC_BASE_URL\":\"https://relay.test\",\"ANTHROPIC_API_KEY\":\"sk-new\"}', 0);";
  ASSERT_EQ(sqlite3_exec(running, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(file.string() + "-wal"), 0u);
  const auto before = snapshot(home());

  const ImportScan result = scan();
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].name, "Saved last");
  EXPECT_EQ(result.candidates[0].key, "sk-new");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(snapshot(home()), before);
  sqlite3_close(running);
}

// SQLite's own English ("file is not a database", "no such table: providers") never reaches the page.
TEST_F(ImportScanTest, FailuresOfTheCcSwitchDatabaseAreSaidInChinese) {
  const auto db = home() / ".cc-switch" / "cc-switch.db";
  const std::string table = "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT, "
                            "sort_index INTEGER);";
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { write_file(db, std::string(8192, 'x')); }, "CC Switch Provider 表读取失败：文件不是 SQLite 数据库"},
      {[&] {
         write_database(db, table + "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200) "
                                    "INSERT INTO providers SELECT 'p' || i, 'claude', 'n', zeroblob(2000), i FROM c;");
         std::string bytes = read_file(db);
         std::fill(bytes.begin() + 3 * 4096, bytes.end(), '\xA5');  // every page after the schema's
         write_file(db, bytes);
       },
       "CC Switch Provider 查询失败：数据库文件已损坏"},
      {[&] { write_database(db, "CREATE TABLE other(x);"); }, "CC Switch Provider 表读取失败：数据库中没有 providers 表"},
      {[&] { write_database(db, "CREATE TABLE providers (id TEXT, app_type TEXT, name TEXT, settings_config TEXT);"); },
       "CC Switch Provider 表读取失败：providers 表缺少 sort_index 列"},
      {[&] { write_database(db, "CREATE VIRTUAL TABLE providers USING fts5(id, app_type, name, settings_config, "
                                "sort_index);"); },
       "CC Switch Provider 表读取失败：providers 不是普通数据表，本程序只读取数据表"},
  };
  for (const auto& [arrange, warning] : cases) {
    SCOPED_TRACE(warning);
    std::filesystem::remove_all(home());
    arrange();
    const ImportScan result = scan();
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.warnings, std::vector<std::string>{warning});
  }
}

TEST_F(ImportScanTest, CodexPlusPlusProfilesByMode) {
  const Json profiles = Json::parse(R"([
    {"id":"p-agg","name":"Aggregate","relayMode":"aggregate","upstreamBaseUrl":"https://relay.test","apiKey":"sk-agg"},
    {"id":"p-off","name":"Official","relayMode":"official","upstreamBaseUrl":"https://relay.test","apiKey":"sk-off"},
    {"id":"p-mix","name":"Mixed","relayMode":"official","officialMixApiKey":true,"upstreamBaseUrl":"https://relay.test","apiKey":"sk-mix"},
    {"name":"  ","relayMode":"relay","baseUrl":"http://localhost:9000",
     "configContents":"model = \"gpt-5-codex\"\nmodel_provider = \"r\"\n[model_providers.r]\nbase_url = \"https://relay.test/\"\nexperimental_bearer_token = \"sk-toml\"\n",
     "apiKey":"sk-ignored","testModel":"ignored"},
    {"id":"p-auth","name":"Auth","upstreamBaseUrl":" https://relay.test ","authContents":"{\"OPENAI_API_KEY\":\" sk-auth \"}","testModel":"t-model","model":"m"},
    {"id":"p-proxy","name":"Proxy","upstreamBaseUrl":"https://relay.test","apiKey":"PROXY_MANAGED"},
    {"id":"p-bad","name":"Bad toml","upstreamBaseUrl":"https://relay.test","configContents":"= broken","apiKey":"k"},
    {"id":"p-none","name":"No endpoint","apiKey":"k"}
  ])");
  write_file(home() / ".codex-session-delete" / "settings.json", Json{{"relayProfiles", profiles}}.dump());
  const auto before = snapshot(home());
  const ImportScan result = scan();
  const std::string prefix = "~/.codex-session-delete/settings.json#relayProfiles/";
  EXPECT_EQ(locators(result), (std::vector<std::string>{prefix + "p-mix", prefix + "profile-3", prefix + "p-auth"}));
  EXPECT_EQ(result.candidates[1].name, "Codex++ Provider");
  EXPECT_EQ(result.candidates[1].endpoint, "https://relay.test");  // the loopback profile URL gives way
  EXPECT_EQ(result.candidates[1].key, "sk-toml");
  EXPECT_EQ(result.candidates[1].model, "gpt-5-codex");
  EXPECT_EQ(result.candidates[2].key, "sk-auth");
  EXPECT_EQ(result.candidates[2].model, "t-model");
  for (const auto& c : result.candidates) {
    EXPECT_EQ(c.source_kind, "codex_plus_plus");
    EXPECT_EQ(c.provider, Provider::Codex);
  }
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_TRUE(result.warnings[0].starts_with("Codex++ Provider“Bad toml”扫描失败：配置格式错误：TOML parse error"))
      << result.warnings[0];
  EXPECT_EQ(snapshot(home()), before);
}

// A file well under its size limit can still hold a hundred thousand profiles, or a name of megabytes.
TEST_F(ImportScanTest, CodexPlusPlusProfilesAreBoundedInNumberAndLength) {
  Json profiles = Json::array();
  profiles.push_back({{"id", std::string(300, 'i')}, {"name", "长" + std::string(299, 'n')},
                      {"upstreamBaseUrl", "https://relay.test"}, {"apiKey", "k0"}});
  for (int i = 1; i < 1005; ++i) {
    profiles.push_back({{"id", "p" + std::to_string(i)}, {"upstreamBaseUrl", "https://relay.test"},
                        {"apiKey", "k" + std::to_string(i)}});
  }
  write_file(home() / ".codex-session-delete" / "settings.json", Json{{"relayProfiles", profiles}}.dump());
  const ImportScan result = scan();
  ASSERT_EQ(result.candidates.size(), 1000u);
  EXPECT_EQ(result.candidates[0].name, "长" + std::string(255, 'n'));
  EXPECT_EQ(result.candidates[0].locator, "~/.codex-session-delete/settings.json#relayProfiles/" + std::string(256, 'i'));
  EXPECT_EQ(result.candidates.back().key, "k999");
  EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                 "1 条 Codex++ Provider 的名称或 ID 超过 256 个字符，已截断为前 256 个字符",
                                 "Codex++ Provider 超过 1000 条，只扫描了前 1000 条"}));
}

TEST_F(ImportScanTest, AnOversizedCodexPlusPlusFileIsNotRead) {
  const std::string document = R"({"relayProfiles":[{"upstreamBaseUrl":"https://relay.test","apiKey":"k"}]})";
  const auto file = home() / ".codex-session-delete" / "settings.json";
  write_file(file, document + std::string(kToolFileMaxBytes - document.size(), ' '));
  EXPECT_EQ(scan().candidates.size(), 1u);
  write_file(file, document + std::string(kToolFileMaxBytes - document.size() + 1, ' '));
  const ImportScan result = scan();
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.warnings, std::vector<std::string>{"Codex++ 配置文件异常过大，已跳过扫描"});

  write_file(file, "{");
  EXPECT_TRUE(scan().warnings.at(0).starts_with("Codex++ 配置只读扫描失败：")) << scan().warnings.at(0);
}

// A live file, or the Codex++ settings, that is a pipe, a device or a huge file becomes a warning that
// names it, at once; the scan goes on.
TEST_F(ImportScanTest, LiveFilesThatAreNotRegularOrAreHugeAreWarnedAboutAtOnce) {
  const auto codex = home() / ".codex" / "config.toml";
  const auto claude = home() / ".claude" / "settings.json";
  const auto plus_plus = home() / ".codex-session-delete" / "settings.json";
  for (testing::HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, codex);
    testing::make_hostile_file(kind, claude);
    testing::make_hostile_file(kind, plus_plus);
    write_file(home() / ".gemini" / ".env", "GOOGLE_GEMINI_BASE_URL=https://relay.test\nGEMINI_API_KEY=sk-gem\n");
    ImportScan result;
    testing::run_promptly([&] { result = scan(); });
    EXPECT_EQ(locators(result), std::vector<std::string>{"~/.gemini/.env"});
    const std::string refusal = kind == testing::HostileFile::SparseHuge
                                    ? " 大于 10 MiB，已停止读取"
                                    : " 不是普通文件，已停止读取";
    ASSERT_EQ(result.warnings.size(), 3u);
    EXPECT_TRUE(result.warnings[0].starts_with("Codex++ 配置")) << result.warnings[0];
    EXPECT_EQ(result.warnings[1], "~/.codex/config.toml 扫描失败：本地文件操作失败：" + codex.string() + refusal);
    EXPECT_EQ(result.warnings[2], "~/.claude/settings.json 扫描失败：本地文件操作失败：" + claude.string() + refusal);
  }
}

TEST_F(ImportScanTest, LiveFilesOfTheTools) {
  write_file(home() / ".codex" / "config.toml",
             "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = \"https://relay.test\"\n"
             "experimental_bearer_token = \"sk-live-codex\"\n");
  write_file(home() / ".claude" / "settings.json",
             R"({"env":{"ANTHROPIC_BASE_URL":"https://localhost.relay.test","ANTHROPIC_AUTH_TOKEN":"sk-c"}})");
  write_file(home() / ".gemini" / ".env",
             "# comment\r\nGOOGLE_GEMINI_BASE_URL='https://relay.test'\nGEMINI_API_KEY=\"sk-old\"\nGEMINI_API_KEY=\"sk-gem\"\n"
             "GEMINI_MODEL = gemini-2.5-pro \n");
  const auto before = snapshot(home());
  ImportScan result = scan();
  EXPECT_EQ(locators(result), (std::vector<std::string>{"~/.codex/config.toml", "~/.gemini/.env"}));
  EXPECT_EQ(result.candidates[0].name, "当前 Codex 配置");
  EXPECT_EQ(result.candidates[0].source_kind, "live");
  EXPECT_EQ(result.candidates[1].name, "当前 Gemini CLI 配置");
  EXPECT_EQ(result.candidates[1].key, "sk-gem");
  EXPECT_EQ(result.candidates[1].model, "gemini-2.5-pro");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(snapshot(home()), before);

  write_file(home() / ".gemini" / ".env", "export GEMINI_API_KEY=x\n");
  write_file(home() / ".claude" / "settings.json", "{");
  result = scan();
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_TRUE(result.warnings[0].starts_with("~/.claude/settings.json 扫描失败：配置格式错误：")) << result.warnings[0];
  EXPECT_EQ(result.warnings[1], "~/.gemini/.env 扫描失败：.env 第 1 行变量名无效");

  // Nested past the parser's limit: a format warning like any other malformed file, not a crash.
  write_file(home() / ".claude" / "settings.json", R"({"env":)" + testing::nested_arrays(100000) + "}");
  result = scan();
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.warnings[0], "~/.claude/settings.json 扫描失败：配置格式错误：JSON nested deeper than 512 levels");
}

TEST_F(ImportScanTest, TheSameConfigurationFoundTwiceIsOneCandidate) {
  write_cc_switch_db(home() / ".cc-switch" / "cc-switch.db",
                     {{"c1", "codex", "From CC Switch", codex_settings("https://Relay.Test/", "sk-same"), 0}});
  write_file(home() / ".codex" / "config.toml",
             "model = \"gpt-5\"\nmodel_provider = \"x\"\n[model_providers.x]\nbase_url = \"https://relay.test\"\n"
             "experimental_bearer_token = \"sk-same\"\n");
  ImportScan result = scan();
  ASSERT_EQ(result.candidates.size(), 1u);
  EXPECT_EQ(result.candidates[0].source_kind, "cc_switch");

  // Another model makes it another configuration.
  write_file(home() / ".codex" / "config.toml",
             "model = \"o3\"\nmodel_provider = \"x\"\n[model_providers.x]\nbase_url = \"https://relay.test\"\n"
             "experimental_bearer_token = \"sk-same\"\n");
  EXPECT_EQ(scan().candidates.size(), 2u);
}

TEST(ImportCandidate, FingerprintCoversEveryField) {
  const ImportCandidate base = make_import_candidate("live", "~/x", "n", Provider::Codex, "https://e.test/", "k", "m");
  EXPECT_EQ(base.endpoint, "https://e.test");
  EXPECT_EQ(base.fingerprint.size(), 64u);
  // Each field ends with a zero byte, so moving text from one field to the next changes the hash.
  EXPECT_EQ(make_import_candidate("live", "~/x", "n", Provider::Codex, "https://e.test", "k", "other").fingerprint,
            base.fingerprint);  // the model is not part of it
  for (const auto& other : {make_import_candidate("cc_switch", "~/x", "n", Provider::Codex, "https://e.test", "k", "m"),
                            make_import_candidate("live", "~/x", "n2", Provider::Codex, "https://e.test", "k", "m"),
                            make_import_candidate("live", "~/", "xn", Provider::Codex, "https://e.test", "k", "m"),
                            make_import_candidate("live", "~/x", "n", Provider::Claude, "https://e.test", "k", "m"),
                            make_import_candidate("live", "~/x", "n", Provider::Codex, "https://e.test", "k2", "m")}) {
    EXPECT_NE(other.fingerprint, base.fingerprint);
  }
}

TEST(ImportCandidate, KeyHints) {
  const std::string forty = "sk-abcdefghijklmnopqrstuvwxyz0123456789A";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(import_key_hint(forty), "sk-a••••789A（40 位）");
  EXPECT_EQ(import_key_hint("12345678"), "••••（8 位）");
  EXPECT_EQ(import_key_hint(""), "••••（0 位）");
  EXPECT_EQ(import_key_hint("密钥一二三四五六七"), "密钥一二••••四五六七（9 位）");
}

TEST(ImportDetection, DotenvLines) {
  const auto vars = parse_import_dotenv("A=1\n  # note\n\nB = ' spaced '\nC=\"x\\n\"\nD='\nE=\"mismatch'\nA=2");
  EXPECT_EQ(vars.at("A"), "2");
  EXPECT_EQ(vars.at("B"), " spaced ");
  EXPECT_EQ(vars.at("C"), "x\\n");  // no escape processing
  EXPECT_EQ(vars.at("D"), "'");
  EXPECT_EQ(vars.at("E"), "\"mismatch'");
  EXPECT_EQ(testing::failure_of([] { parse_import_dotenv("A=1\nnot a pair"); }), ".env 第 2 行缺少 '='");
  EXPECT_EQ(testing::failure_of([] { parse_import_dotenv("\n=1"); }), ".env 第 2 行变量名无效");
  EXPECT_EQ(testing::failure_of([] { parse_import_dotenv("A-B=1"); }), ".env 第 1 行变量名无效");
}

TEST(ImportDetection, LoopbackAndProxyConfigurationsAreNotOffered) {
  const Json claude = {{"ANTHROPIC_BASE_URL", "https://relay.test"}, {"ANTHROPIC_AUTH_TOKEN", "sk"}};
  EXPECT_TRUE(detect_env_import("live", "l", "n", Provider::Claude, claude).has_value());
  for (const char* base : {"http://localhost:3000", "http://127.0.0.1", "", " "}) {
    Json settings = claude;
    settings["ANTHROPIC_BASE_URL"] = base;
    EXPECT_FALSE(detect_env_import("live", "l", "n", Provider::Claude, settings).has_value()) << base;
  }
  Json proxy = claude;
  proxy["ANTHROPIC_AUTH_TOKEN"] = "PROXY_MANAGED";
  EXPECT_FALSE(detect_env_import("live", "l", "n", Provider::Claude, proxy).has_value());
  EXPECT_EQ(testing::failure_of([] { detect_env_import("live", "l", "n", Provider::Gemini, Json("text")); }),
            "Provider 配置缺少 env 对象");
  EXPECT_FALSE(detect_codex_import("live", "l", "n", " \n", nullptr).has_value());
}

}  // namespace
}  // namespace orvane
