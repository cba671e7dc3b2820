/*
 * Tests that a hot SQLite rollback journal, left by a process that died mid-transaction, is played
 * back before migration, restore and preview read the state database. They also test that a read
 * refuses with a message naming that database when playback is skipped. A forked child creates the
 * journal. The fixture's locations and an in-memory keychain feed the plan, migration and restore
 * calls. Playback is skipped when the running check reports Codex or when another holder has the
 * history migration lock, and the journal must then remain in place.
 */
#include "codex_history/interrupted_writes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/operation_lock.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

using testing::kNotRunning;
// Always reports Codex as running, so operations given it must refuse or skip playback.
const CodexRunningCheck kRunning = [] { return true; };

using testing::error_text;

// SQLite in rollback-journal mode keeps its journal beside the database, under the database name
// plus "-journal".
fs::path journal_of(const fs::path& db) { return fs::path(db.string() + "-journal"); }

// A Codex process that dies inside a transaction: a child changes the threads and fills a new table
// with more pages than its cache holds, so that half of the transaction already sits in the database
// file, and ends without committing. What is left is a hot rollback journal.
void die_inside_transaction(const fs::path& db) {
  // The child leaves through _exit without committing or closing the handle, so SQLite never rolls
  // back. With a 10-page cache, 300 rows of 4000-byte blobs force pages into the database file
  // before the end. Exit code 2 means the open failed and 3 means the script failed.
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) ::_exit(2);
    const char* script =
        "PRAGMA cache_size = 10; BEGIN; UPDATE threads SET model_provider = 'half-written'; CREATE TABLE spill(x); "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO spill SELECT randomblob(4000) FROM n;";
    ::_exit(sqlite3_exec(handle, script, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A non-empty journal alone is not enough: it must also be hot, meaning SQLite would roll it
  // back on the next open.
  ASSERT_GT(fs::file_size(journal_of(db)), 0u);
  ASSERT_TRUE(has_hot_journal(db));
}

class InterruptedWritesTest : public ::testing::Test {
 protected:
  // Snapshot token of a fresh plan for provider "custom"; a migration given an older token must
  // match what the plan reads now.
  std::string token() { return build_history_plan(f.locations(), "custom").snapshot_token; }
  Json migrate(const std::string& snapshot_token) {
    // kNotRunning lets the running check pass, so the call reaches the journal handling.
    return to_json(apply_history_migration(f.locations(), {"custom", snapshot_token, true}, keychain, kNotRunning));
  }
  Json restore(const std::string& id) { return to_json(restore_codex_history(f.locations(), id, keychain, kNotRunning)); }

  CodexHomeFixture f;
  MemoryKeychain keychain;
};

// The token is taken before the crash, so migration succeeds only if the half-written rows are
// undone before the plan is rebuilt.
TEST_F(InterruptedWritesTest, MigrationAndRestorePlayTheJournalBackFirst) {
  populate_standard_history(f);
  const HistoryState before = capture_history(f);
  const std::string snapshot = token();
  die_inside_transaction(f.state_db());

  // The half-written transaction is undone before the plan reads: the token still matches.
  const Json migrated = migrate(snapshot);
  EXPECT_FALSE(fs::exists(journal_of(f.state_db())));
  EXPECT_EQ(migrated["changedSqliteRows"], 6);
  const HistoryState after_migration = capture_history(f);

  // A second crash after migration checks that restore also plays the journal back before it
  // rewrites anything.
  die_inside_transaction(f.state_db());
  restore(migrated["backup"]["id"].get<std::string>());
  EXPECT_FALSE(fs::exists(journal_of(f.state_db())));
  EXPECT_EQ(capture_history(f), before);
  // Guards against a vacuous pass: the migration really changed the history that restore then put
  // back.
  EXPECT_NE(after_migration, before);
}

// Preview playback must restore the exact pre-crash state, so the token matches, and must release
// the lock file it took.
TEST_F(InterruptedWritesTest, PreviewPlaysTheJournalBackWhenNothingElseRuns) {
  populate_standard_history(f);
  const std::string snapshot = token();
  die_inside_transaction(f.state_db());
  roll_back_interrupted_writes_when_idle(f.locations(), kNotRunning);
  EXPECT_FALSE(fs::exists(journal_of(f.state_db())));
  EXPECT_EQ(token(), snapshot);
  EXPECT_FALSE(fs::exists(f.home() / "tmp" / "zelk-history-migration.lock"));
}

TEST_F(InterruptedWritesTest, WithoutPlaybackTheReadNamesTheCodexDatabase) {
  populate_standard_history(f);
  die_inside_transaction(f.state_db());
  // The refusal text is taken from the shown helper, so every refusing path in this test must
  // produce exactly this text.
  const std::string expected = interrupted_write_refusal(f.state_db());
  EXPECT_NE(expected.find(f.state_db().string()), std::string::npos);
  // The refusal names the database path and must not contain this phrase.
  EXPECT_EQ(expected.find("本地数据库错误"), std::string::npos);

  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Codex runs", [&] { roll_back_interrupted_writes_when_idle(f.locations(), kRunning); }},
      {"another history operation holds the lock", [&] {
         // The lock stays held for the whole playback attempt, so playback finds the family busy
         // and skips.
         OperationLock held = acquire_history_migration_lock(f.home());
         roll_back_interrupted_writes_when_idle(f.locations(), kNotRunning);
       }},
  };
  // Each case skips playback, so the plan still sees a hot journal and refuses, and the journal
  // survives for the next case.
  for (const auto& [name, preview_preparation] : cases) {
    SCOPED_TRACE(name);
    preview_preparation();
    EXPECT_EQ(error_text([&] { build_history_plan(f.locations(), "custom"); }), expected);
    EXPECT_TRUE(has_hot_journal(f.state_db()));
  }
  // A migration refused because Codex runs leaves the journal for Codex itself.
  EXPECT_EQ(error_text([&] {
              // The running check comes first, so the migration fails before touching the journal.
              apply_history_migration(f.locations(), {"custom", "token", true}, keychain, kRunning);
            }),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再执行迁移");
  EXPECT_TRUE(has_hot_journal(f.state_db()));
}

}  // namespace
}  // namespace orvane
