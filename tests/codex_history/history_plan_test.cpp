/*
 * Tests for building the history-migration plan that moves Codex sessions to the provider
 * "custom". They cover the plan's JSON preview, its change lists for rollout files, SQLite
 * databases and the global state, its snapshot token, its error texts, and the path and number
 * formatting helpers the token depends on. Passing a SegmentStore makes the plan keep every
 * changed rollout line in that store. Without one the plan is a preview that keeps only counts,
 * yet its token is the same. Most tests build a fresh CodexHomeFixture, so each one plans from its
 * own isolated Codex home.
 */
#include "codex_history/history_plan.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "base/sha256.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_paths.h"
#include "codex_history/rollout_scan.h"
#include "codex_history/segment_store.h"
#include "codex_history/snapshot_token.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"
#include "support/nested_json.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

using testing::error_text;

// With no Codex home nothing is scanned, and the token is the SHA-256 of the length-prefixed
// target alone, so the target is the one input hashed when no files exist.
TEST(HistoryPlanTest, MissingCodexHomeGivesAnEmptyPlanAndTheTwoWarnings) {
  TempDir dir;
  CodexLocations locations{dir / "absent/.codex", dir / "backups", std::nullopt};
  const auto plan = build_history_plan(locations, "custom");
  const Json preview = to_json(plan);
  EXPECT_EQ(preview["sessionFilesScanned"], 0);
  EXPECT_EQ(preview["sqliteDatabasesScanned"], 0);
  EXPECT_EQ(preview["globalStateWillChange"], false);
  // The warnings are compared as exact text and in order: first that no data directory was found,
  // then that ownership already matches the target.
  EXPECT_EQ(preview["warnings"], Json::parse(R"(["未找到 Codex 数据目录；当前没有可迁移的会话。","会话归属已经与目标 provider 一致。"])"));
  Sha256Stream token;
  token.update_length_prefixed("custom");
  EXPECT_EQ(plan.snapshot_token, token.finish_hex());
}

// The target must match byte for byte: a capital letter, a leading space and another provider name
// each fail with the same message.
TEST(HistoryPlanTest, TargetMustBeExactlyCustom) {
  TempDir dir;
  CodexLocations locations{dir.path(), dir / "b", std::nullopt};
  for (const char* target : {"Custom", " custom", "openai"}) {
    EXPECT_EQ(error_text([&] { build_history_plan(locations, target); }), "会话迁移目标只允许 custom");
  }
}

// Of the four lines only indexes 0 and 3 are planned. The decoy mentions session_meta only inside
// text, t2 already belongs to custom, and t3's empty provider counts as a change.
TEST(HistoryPlanTest, SessionMetaLinesAreRewrittenWithTheirEndings) {
  CodexHomeFixture f;
  const std::string decoy =
      R"({"type":"response_item","payload":{"type":"message","content":"the word session_meta in a text"}})";
  const std::string content =
      R"({"type":"session_meta","payload":{"model_provider":"openai","id":"t1","cwd":"/p","z":1.5,"a":"é\u0001"}})"
      "\r\n" + decoy + "\n" +
      R"({"type":"session_meta","payload":{"id":"t2","model_provider":"custom"}})" "\n" +
      R"({"payload":{"id":"t3","model_provider":""},"type":"session_meta"})";
  const fs::path path = f.write_rollout("t1", content);
  TempDir spill;
  // The store lives in its own temporary directory, and passing it makes the plan keep the rollout
  // and both texts of each changed line.
  SegmentStore store(spill.path());
  const auto plan = build_history_plan(f.locations(), "custom", &store);
  ASSERT_EQ(plan.rollouts.size(), 1u);
  const RolloutPlan rollout = plan.rollouts.get(0, store);
  const auto& lines = rollout.lines;
  ASSERT_EQ(lines.size(), 2u);
  // The plan keeps both texts of every changed line in the store, and their digests in memory.
  const std::string first_original = content.substr(0, content.find('\n') + 1);
  const std::string first_migrated =
      "{\"payload\":{\"a\":\"é\\u0001\",\"cwd\":\"/p\",\"id\":\"t1\",\"model_provider\":\"custom\",\"z\":1.5},"
      "\"type\":\"session_meta\"}\r\n";
  // The last line of the file has no ending, so its migrated text gets none either.
  const std::string last_migrated = R"({"payload":{"id":"t3","model_provider":"custom"},"type":"session_meta"})";
  EXPECT_EQ(lines[0].index, 0u);
  EXPECT_EQ(lines[0].source_provider, "openai");
  ASSERT_TRUE(lines[0].original.has_value());
  EXPECT_EQ(store.get(*lines[0].original), first_original);
  EXPECT_EQ(lines[0].original_digest, sha256_hex(first_original));
  EXPECT_EQ(lines[0].migrated_digest, sha256_hex(first_migrated));
  EXPECT_EQ(migrate_session_meta_line(first_original, "custom"), first_migrated);
  ASSERT_TRUE(lines[0].migrated.has_value());
  EXPECT_EQ(store.get(*lines[0].migrated), first_migrated);
  EXPECT_EQ(lines[1].index, 3u);
  // An empty model_provider is reported under the name "(missing)", the same name as an absent
  // one.
  EXPECT_EQ(lines[1].source_provider, "(missing)");
  EXPECT_EQ(lines[1].migrated_digest, sha256_hex(last_migrated));
  EXPECT_EQ(migrate_session_meta_line(store.get(*lines[1].original), "custom"), last_migrated);
  // The preview keeps no record of the files at all, only their counts.
  const auto preview = build_history_plan(f.locations(), "custom");
  EXPECT_TRUE(preview.rollouts.empty());
  EXPECT_EQ(preview.session_files_to_change, 1u);
  EXPECT_EQ(preview.session_meta_records_to_change, 2u);
  // The token does not depend on whether a store was given.
  EXPECT_EQ(preview.snapshot_token, plan.snapshot_token);
  EXPECT_EQ(rollout.fingerprint, sha256_hex(content));
  EXPECT_EQ(rollout.path, path);
  // The two sources are "openai" and "(missing)". t2 is already at the target, so it adds no
  // source.
  EXPECT_EQ(plan.source_providers.size(), 2u);
  EXPECT_EQ(plan.session_files_scanned, 1u);
}

// A session_meta line nested a hundred thousand deep is no session record: the preview skips it like any
// other line that is not JSON, and plans the file's real record.
TEST(HistoryPlanTest, DeeplyNestedSessionMetaLineIsSkipped) {
  CodexHomeFixture f;
  // The line is built 100000 arrays deep and is then treated as a non-JSON line rather than a
  // session record.
  const std::string deep = R"({"type":"session_meta","payload":{"model_provider":"openai","x":)" +
                           testing::nested_arrays(100000) + "}}\n";
  const std::string real = R"({"type":"session_meta","payload":{"id":"t1","model_provider":"openai"}})" "\n";
  f.write_rollout("t1", deep + real);
  TempDir spill;
  SegmentStore store(spill.path());
  const auto plan = build_history_plan(f.locations(), "custom", &store);
  ASSERT_EQ(plan.rollouts.size(), 1u);
  const RolloutPlan rollout = plan.rollouts.get(0, store);
  ASSERT_EQ(rollout.lines.size(), 1u);
  // Index 1 is the real record on the second line; the deep line at index 0 is dropped.
  EXPECT_EQ(rollout.lines[0].index, 1u);
}

// The preview keeps the databases' records in an unnamed file of the temporary directory; without a
// usable one it keeps them in memory and plans the same.
TEST(HistoryPlanTest, PreviewWithoutAUsableTemporaryDirectoryPlansTheSame) {
  CodexHomeFixture f;
  populate_standard_history(f);
  const auto usual = build_history_plan(f.locations(), "custom");
  TempDir dir;
  const fs::path blocker = dir / "a-file";
  // The blocker is a regular file, so a TMPDIR pointing beneath it can never be a directory, and
  // the preview cannot create its file there.
  std::ofstream(blocker) << "x";
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved_text = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", (blocker / "below").c_str(), 1);
  const auto plan = build_history_plan(f.locations(), "custom");
  // TMPDIR is restored before any assertion, so an ASSERT that returns early cannot leave it
  // changed for later tests.
  if (saved != nullptr) {
    ::setenv("TMPDIR", saved_text.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // own_store is false when the records fell back to memory, yet the preview JSON, the token and
  // the planned database changes all match.
  EXPECT_FALSE(plan.own_store);
  EXPECT_TRUE(usual.own_store);
  EXPECT_EQ(plan.snapshot_token, usual.snapshot_token);
  EXPECT_EQ(to_json(plan), to_json(usual));
  ASSERT_EQ(plan.databases.size(), 1u);
  EXPECT_EQ(plan.databases[0].changes.catalog_inserts.size(), usual.databases[0].changes.catalog_inserts.size());
  EXPECT_EQ(plan.databases[0].changes.rows.at(0).key, usual.databases[0].changes.rows.at(0).key);
}

TEST(HistoryPlanTest, StandardHistoryPlanListsEveryChange) {
  CodexHomeFixture f;
  populate_standard_history(f);
  const auto plan = build_history_plan(f.locations(), "custom");
  const Json preview = to_json(plan);
  EXPECT_EQ(preview["sessionFilesScanned"], 3);
  EXPECT_EQ(preview["sessionFilesToChange"], 2);
  EXPECT_EQ(preview["sessionMetaRecordsToChange"], 2);
  EXPECT_EQ(preview["sqliteDatabasesScanned"], 1);
  EXPECT_EQ(preview["sqliteRowsToChange"], 6);  // 3 provider rows, 1 repair, 2 catalog inserts
  EXPECT_EQ(preview["globalStateWillChange"], true);
  EXPECT_EQ(preview["encryptedContentFiles"], 1);
  const Json providers = Json::parse(
      R"j([{"provider":"(missing)","sessionMetaRecords":1,"sqliteRows":1},{"provider":"openai","sessionMetaRecords":1,"sqliteRows":2}])j");
  EXPECT_EQ(preview["sourceProviders"], providers);
  EXPECT_EQ(preview["warnings"].size(), 2u);
  // rfind with position 0 checks that the first warning starts with the detected-provider text.
  EXPECT_EQ(preview["warnings"][0].get<std::string>().rfind("检测到 2 个原 provider", 0), 0u);

  ASSERT_EQ(plan.databases.size(), 1u);
  const auto& db = plan.databases[0].changes;
  ASSERT_EQ(db.rows.size(), 3u);
  // Only the third row names a host, "local"; the first row has none.
  EXPECT_EQ(db.rows.at(2).table, "local_thread_catalog");
  EXPECT_EQ(db.rows.at(2).host_id, std::optional<std::string>("local"));
  EXPECT_FALSE(db.rows.at(0).host_id.has_value());
  ASSERT_EQ(db.metadata_repairs.size(), 1u);
  EXPECT_EQ(db.metadata_repairs.at(0).thread_id, "t-a");
  EXPECT_EQ(db.metadata_repairs.at(0).target_has_user_event, std::optional<int64_t>(1));
  EXPECT_EQ(db.metadata_repairs.at(0).target_cwd, std::optional<std::string>("/work/a"));
  ASSERT_EQ(db.catalog_inserts.size(), 2u);
  EXPECT_EQ(db.catalog_inserts.at(0).thread_id, "t-a");
  // The two catalog inserts take consecutive observation sequences, 4 and 5, and the sync-state
  // target of 5 matches the last one.
  EXPECT_EQ(db.catalog_inserts.at(0).observation_sequence, 4);
  EXPECT_DOUBLE_EQ(db.catalog_inserts.at(0).source_created_at, 1700000000.5);
  EXPECT_EQ(db.catalog_inserts.at(1).observation_sequence, 5);
  ASSERT_EQ(db.catalog_metadata_changes.size(), 1u);
  EXPECT_EQ(db.catalog_metadata_changes[0].target_revision, 9);
  ASSERT_EQ(db.catalog_sync_state_changes.size(), 1u);
  const auto& sync = db.catalog_sync_state_changes[0];
  // No sync-state row existed, so every target field is filled from the plan.
  EXPECT_FALSE(sync.row_existed);
  EXPECT_EQ(sync.observation_sequence->target, std::optional<int64_t>(5));
  EXPECT_EQ(sync.initial_build_complete->target, std::optional<int64_t>(1));
  EXPECT_EQ(sync.watermark_updated_at->target, std::optional<double>(1700000100.25));

  ASSERT_TRUE(plan.global_state.has_value());
  // The expected text fixes the exact output: two-space indentation, one key per line and a final
  // newline.
  EXPECT_EQ(plan.global_state->migrated_text,
            "{\n  \"electron-workspace-root-labels\": {\n    \"C:/proj\": \"P\"\n  },\n  \"project-order\": [\n"
            "    \"/work/a\",\n    3\n  ],\n  \"projectless-thread-ids\": []\n}\n");
}

TEST(HistoryPlanTest, PreviewChangesNothingAndRepeatsItsToken) {
  CodexHomeFixture f;
  populate_standard_history(f);
  const auto locations = f.locations();
  // The snapshots are taken before either build, so any write by either preview would show up as a
  // difference.
  const auto files = snapshot_files(f.root());
  const auto rows = snapshot_rows(f.state_db());
  const auto first = build_history_plan(locations, "custom");
  const auto second = build_history_plan(locations, "custom");
  EXPECT_EQ(first.snapshot_token, second.snapshot_token);
  EXPECT_EQ(snapshot_files(f.root()), files);
  EXPECT_EQ(snapshot_rows(f.state_db()), rows);
}

// Each case starts from a fresh fixture, so the single change is the only difference between the
// two tokens. A title edit counts too, although titles are not migrated.
TEST(HistoryPlanTest, TokenChangesWithEveryPlannedInput) {
  struct Case {
    const char* name;
    std::function<void(CodexHomeFixture&, const StandardHistory&)> change;
  };
  const Case cases[] = {
      {"line appended", [](CodexHomeFixture&, const StandardHistory& h) {
         // The appended line ends in "\r\n", so a growth of the file alone must change the token.
         write_file(h.rollout_a, read_file(h.rollout_a) + user_message_line("more") + "\r\n");
       }},
      {"row changed", [](CodexHomeFixture& f, const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE threads SET model_provider = 'azure' WHERE id = 't-a'");
       }},
      {"database added", [](CodexHomeFixture& f, const StandardHistory&) {
         f.create_state_database(f.home() / "sqlite/extra.db");
       }},
      {"thread title changed", [](CodexHomeFixture& f, const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE threads SET title = 'renamed' WHERE id = 't-b'");
       }},
      {"global state edited", [](CodexHomeFixture& f, const StandardHistory&) {
         f.write_global_state("{\"project-order\": [\"/x\", \"/x\"]}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodexHomeFixture f;
    const auto h = populate_standard_history(f);
    const auto before = build_history_plan(f.locations(), "custom").snapshot_token;
    c.change(f, h);
    EXPECT_NE(build_history_plan(f.locations(), "custom").snapshot_token, before);
  }
}

// Every file in the sqlite directory is opened as a database, and one that is not a database fails
// the whole plan with the database-error prefix.
TEST(HistoryPlanTest, FileInSqliteDirectoryThatIsNoDatabaseFailsThePlan) {
  CodexHomeFixture f;
  write_file(f.home() / "sqlite/broken.db", "this is not a database, just text that is long enough to matter");
  const std::string text = error_text([&] { build_history_plan(f.locations(), "custom"); });
  EXPECT_EQ(text.rfind("本地数据库错误：", 0), 0u) << text;
}

TEST(HistoryPlanTest, InvalidUtf8LineFailsThePlan) {
  CodexHomeFixture f;
  // The invalid byte sits at file offset 13 but is reported at position 0, so the position counts
  // from the start of the bad line.
  const fs::path path = f.write_rollout("bad", "{\"type\":\"x\"}\n\xff\xfe\n");
  EXPECT_EQ(error_text([&] { build_history_plan(f.locations(), "custom"); }),
            "本地文件操作失败：" + path.string() + " 不是有效 UTF-8：位置 0 起的 1 个字节不是有效的 UTF-8 序列");
}

// The thread appears in projectless-thread-ids, so its cwd of /old is left alone even though the
// rollout says /new. has_user_event still goes from 0 to 1 because the rollout holds a user
// message.
TEST(HistoryPlanTest, ProjectlessThreadGetsNoCwdRepairButAUserEventRepair) {
  CodexHomeFixture f;
  f.write_rollout("p1", session_meta_line("p1", "\"model_provider\":\"custom\"", "/new") + "\n" +
                            user_message_line() + "\n");
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "p1", "custom", "/old", 0);
  f.write_global_state(R"({"projectless-thread-ids":["p1"]})");
  const auto plan = build_history_plan(f.locations(), "custom");
  ASSERT_EQ(plan.databases.at(0).changes.metadata_repairs.size(), 1u);
  const auto repair = plan.databases[0].changes.metadata_repairs.at(0);
  EXPECT_EQ(repair.target_has_user_event, std::optional<int64_t>(1));
  EXPECT_FALSE(repair.target_cwd.has_value());
}

TEST(HistoryPlanTest, SyncStateTargetsKeepLargerValues) {
  CodexHomeFixture f;
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "s1", "custom");
  // The inserted row holds values at least as large as any target the single thread would produce.
  sqlite_exec(f.state_db(), "INSERT INTO local_thread_catalog_sync_state VALUES ('local', 1800000000, 5, 99, 4000000000);"
                            "UPDATE local_thread_catalog_metadata SET catalog_revision = NULL");
  const auto plan = build_history_plan(f.locations(), "custom");
  const auto& changes = plan.databases.at(0).changes;
  EXPECT_EQ(changes.catalog_metadata_changes.at(0).target_revision, 1);  // NULL revision: N
  // Nothing differs: every value read is already at least its target, so no sync-state change.
  EXPECT_TRUE(changes.catalog_sync_state_changes.empty());
}

TEST(HistoryPlanTest, ThreadHeadsMergeOverFiles) {
  CodexHomeFixture f;
  // Same thread in two files: the first working directory in path order ("archived_sessions" sorts
  // before "sessions") wins, user input from either counts, also when it follows the session_meta line.
  f.write_rollout("m1", session_meta_line("m1", "\"model_provider\":\"custom\"", "/first") + "\n", true);
  f.write_rollout("m1", session_meta_line("m1", "\"model_provider\":\"custom\"", "/second") + "\n" +
                            user_message_line() + "\n");
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "m1", "custom", "/elsewhere", 0);
  const auto plan = build_history_plan(f.locations(), "custom");
  const auto& repairs = plan.databases.at(0).changes.metadata_repairs;
  ASSERT_EQ(repairs.size(), 1u);
  // /first is chosen even though only the second file contains the user message; the user-event
  // flag is still set from that file.
  EXPECT_EQ(repairs.at(0).target_cwd, std::optional<std::string>("/first"));
  EXPECT_EQ(repairs.at(0).target_has_user_event, std::optional<int64_t>(1));
}

// With the sync-state table reduced to host_id and initial_build_complete, the plan leaves the
// missing columns unset. Applying the plan then inserts only those two columns.
TEST(HistoryPlanTest, NewSyncStateRowHoldsOnlyTheColumnsTheTableHas) {
  CodexHomeFixture f;
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "s1", "custom");
  sqlite_exec(f.state_db(), "DROP TABLE local_thread_catalog_sync_state;"
                            "CREATE TABLE local_thread_catalog_sync_state (host_id TEXT PRIMARY KEY, initial_build_complete INTEGER)");
  MemoryKeychain keychain;
  const auto locations = f.locations();
  const auto plan = build_history_plan(locations, "custom");
  const auto& sync = plan.databases.at(0).changes.catalog_sync_state_changes.at(0);
  EXPECT_FALSE(sync.row_existed);
  EXPECT_FALSE(sync.watermark_updated_at.has_value());
  EXPECT_FALSE(sync.observation_sequence.has_value());
  // The migration is applied with the preview's own token, so the token must still match the
  // unchanged files.
  apply_history_migration(locations, {"custom", plan.snapshot_token, false}, keychain, [] { return false; });
  EXPECT_EQ(sqlite_scalar(f.state_db(), "SELECT host_id || '|' || initial_build_complete FROM local_thread_catalog_sync_state"),
            "local|1");
}

// The verbatim prefix "\\?\" is dropped. Backslashes become slashes and a trailing separator is
// trimmed, except after a drive root. After "\\?\UNC\" only the leading "//" is replaced. POSIX
// paths, including a trailing slash, and the empty string pass through unchanged.
TEST(HistoryPlanTest, WorkspacePathNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\?\\C:\\Users\\me\\proj\\", "C:/Users/me/proj"},
      {"\\\\?\\UNC\\server\\share\\x", "//server\\share\\x"},  // only the prefix changes
      {"C:\\", "C:/"},
      {"\\\\host\\s\\", "//host/s"},
      {"/home/me/proj/", "/home/me/proj/"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_workspace_path(input), expected) << input;
}

// Integral values keep a ".0" suffix. 1e16 and 1e-5 switch to exponent form with no "+" and no
// padding, while 0.0001 stays decimal. A null integer is rendered as "None" and a present one as
// "Some(n)".
TEST(HistoryPlanTest, DoubleRenderingForTheToken) {
  EXPECT_EQ(render_double(1700000000.0), "1700000000.0");
  EXPECT_EQ(render_double(1e16), "1e16");
  EXPECT_EQ(render_double(1.5e16), "1.5e16");
  EXPECT_EQ(render_double(1e-5), "1e-5");
  EXPECT_EQ(render_double(0.0001), "0.0001");
  EXPECT_EQ(render_double(0.1), "0.1");
  EXPECT_EQ(render_double(-2.5), "-2.5");
  EXPECT_EQ(render_double(0.0), "0.0");
  EXPECT_EQ(render_nullable_int(std::nullopt), "None");
  EXPECT_EQ(render_nullable_int(5), "Some(5)");
}

}  // namespace
}  // namespace orvane
