#include "codex_history/history_db_writes.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/sqlite_database.h"
#include "codex_history/codex_sqlite.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"

namespace orvane {
namespace {

using namespace orvane::testing;

constexpr std::string_view kChanged = "在预览后发生变化";

// The catalog revision and the sync state are written in both directions from one description of each
// record: migrating sets the targets where the values read are still there (or makes the row),
// reverting sets the values read back where the targets are still there (or removes the row while it
// holds exactly the targets). A field the migration left as it was is written in neither direction.
struct GuardedRowCase {
  const char* name;
  const char* before;  // SQL run on a fresh state database
  DatabaseChanges changes;
  const char* row_query;  // the changed row, as one text
  std::string migrated;
  // Run after the migration, makes the revert fail with `revert_refusal`.
  const char* taken_over;
  std::string revert_refusal;
};

std::vector<GuardedRowCase> guarded_row_cases() {
  std::vector<GuardedRowCase> cases;
  {
    GuardedRowCase c{"revision of an existing row", "", {}, "SELECT group_concat(id || ':' || catalog_revision) FROM "
                     "local_thread_catalog_metadata", "1:9",
                     "UPDATE local_thread_catalog_metadata SET catalog_revision = 10", "SQLite catalog revision 无法精确恢复"};
    c.changes.catalog_metadata_changes = {{"1", true, 7, 9}};
    cases.push_back(std::move(c));
  }
  {
    GuardedRowCase c{"revision row the migration makes", "DELETE FROM local_thread_catalog_metadata",
                     {}, "SELECT group_concat(id || ':' || catalog_revision) FROM local_thread_catalog_metadata", "1:3",
                     "UPDATE local_thread_catalog_metadata SET catalog_revision = 4", "SQLite catalog revision 无法精确恢复"};
    c.changes.catalog_metadata_changes = {{"1", false, std::nullopt, 3}};
    cases.push_back(std::move(c));
  }
  {
    // initial_build_complete was read equal to its target: neither direction writes or checks it.
    GuardedRowCase c{"sync state of an existing row",
                     "INSERT INTO local_thread_catalog_sync_state VALUES ('local', 1.5, 7, 3, 100)",
                     {},
                     "SELECT quote(watermark_updated_at) || ',' || quote(initial_build_complete) || ',' || "
                     "quote(observation_sequence) || ',' || quote(last_full_reconciled_at) FROM "
                     "local_thread_catalog_sync_state",
                     "2.5,7,5,200",
                     "UPDATE local_thread_catalog_sync_state SET last_full_reconciled_at = 300",
                     "SQLite catalog sync state 字段 last_full_reconciled_at 在预览后发生变化"};
    c.changes.catalog_sync_state_changes = {{"local", true, NullableF64Change{1.5, 2.5}, NullableI64Change{1, 1},
                                             NullableI64Change{3, 5}, NullableI64Change{100, 200}}};
    cases.push_back(std::move(c));
  }
  {
    // Only the columns the record has are filled; the row goes again only while it holds the targets.
    GuardedRowCase c{"sync state row the migration makes", "", {},
                     "SELECT quote(watermark_updated_at) || ',' || quote(initial_build_complete) || ',' || "
                     "quote(observation_sequence) || ',' || quote(last_full_reconciled_at) FROM "
                     "local_thread_catalog_sync_state",
                     "2.5,1,5,NULL",
                     "UPDATE local_thread_catalog_sync_state SET observation_sequence = 6",
                     "SQLite catalog sync state 无法精确恢复"};
    c.changes.catalog_sync_state_changes = {{"local", false, NullableF64Change{std::nullopt, 2.5},
                                             NullableI64Change{std::nullopt, 1}, NullableI64Change{std::nullopt, 5},
                                             std::nullopt}};
    cases.push_back(std::move(c));
  }
  return cases;
}

void write_changes(const std::filesystem::path& path, const DatabaseChanges& changes, RewriteDirection direction) {
  SqliteDatabase db = open_codex_state_readwrite(path);
  SqliteTransaction transaction(db);
  write_guarded_database_changes(db, changes, direction, kChanged);
  transaction.commit();
}

TEST(HistoryDbWrites, CatalogRevisionAndSyncStateGoBothWaysFromOneRecord) {
  for (const GuardedRowCase& c : guarded_row_cases()) {
    SCOPED_TRACE(c.name);
    CodexHomeFixture f;
    f.create_state_database(f.state_db());
    if (*c.before) sqlite_exec(f.state_db(), c.before);
    const auto rows = [&] { return snapshot_rows(f.state_db()); };
    const auto before = rows();

    write_changes(f.state_db(), c.changes, RewriteDirection::Migrate);
    EXPECT_EQ(sqlite_scalar(f.state_db(), c.row_query), c.migrated);
    write_changes(f.state_db(), c.changes, RewriteDirection::Revert);
    EXPECT_EQ(rows(), before);

    // Reverting refuses a row that no longer holds what the migration wrote, and leaves it as it is.
    write_changes(f.state_db(), c.changes, RewriteDirection::Migrate);
    sqlite_exec(f.state_db(), c.taken_over);
    const auto taken_over = rows();
    EXPECT_EQ(failure_of([&] { write_changes(f.state_db(), c.changes, RewriteDirection::Revert); }), c.revert_refusal);
    EXPECT_EQ(rows(), taken_over);
  }
}

TEST(HistoryDbWrites, MigratingRefusesAFieldChangedSinceTheRead) {
  CodexHomeFixture f;
  f.create_state_database(f.state_db());
  sqlite_exec(f.state_db(), "INSERT INTO local_thread_catalog_sync_state VALUES ('local', 1.5, 1, 4, 100)");
  DatabaseChanges sync;
  sync.catalog_sync_state_changes = {{"local", true, NullableF64Change{1.5, 2.5}, std::nullopt,
                                      NullableI64Change{3, 5}, std::nullopt}};
  DatabaseChanges revision;
  revision.catalog_metadata_changes = {{"1", true, 6, 9}};
  const auto before = snapshot_rows(f.state_db());
  EXPECT_EQ(failure_of([&] { write_changes(f.state_db(), sync, RewriteDirection::Migrate); }),
            "SQLite catalog sync state 字段 observation_sequence 在预览后发生变化");
  EXPECT_EQ(failure_of([&] { write_changes(f.state_db(), revision, RewriteDirection::Migrate); }),
            "SQLite catalog revision 在预览后发生变化");
  EXPECT_EQ(snapshot_rows(f.state_db()), before);
}

// The steps run in one order when migrating and in the reverse when reverting, so of two rows that
// both fail their guard, migrating names the thread's and reverting the catalog revision's.
TEST(HistoryDbWrites, EachDirectionMeetsTheStepsInItsOwnOrder) {
  CodexHomeFixture f;
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "t-1", "azure");
  sqlite_exec(f.state_db(), "UPDATE local_thread_catalog_metadata SET catalog_revision = 8");
  DatabaseChanges changes;
  changes.rows.push_back({"threads", "id", "t-1", std::nullopt, "openai", "custom", false});
  changes.catalog_metadata_changes = {{"1", true, 7, 9}};
  EXPECT_EQ(failure_of([&] { write_changes(f.state_db(), changes, RewriteDirection::Migrate); }),
            "SQLite 会话 t-1 在预览后发生变化");
  EXPECT_EQ(failure_of([&] { write_changes(f.state_db(), changes, RewriteDirection::Revert); }),
            "SQLite catalog revision 无法精确恢复");
}

}  // namespace
}  // namespace orvane
