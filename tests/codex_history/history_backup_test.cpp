/*
 * Checks the sealed history-backup format end to end. A sample manifest is written under a key
 * held in an in-memory keychain, then read back in three ways that must all match the manifest's
 * own JSON: whole, into an on-disk segment store that leaves only digests in memory, and as a
 * summary. It also pins the manifest parser's rules for versions, missing members, trailing text,
 * nesting depth and number range. A last test checks that errors from parsing decrypted text give
 * only positions and expected types, never the text itself.
 */
#include "codex_history/history_backup.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "base/sha256.h"
#include "local_state/backup_master_key.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"
#include "support/nested_json.h"

namespace orvane {
namespace {

using namespace orvane::testing;

using testing::error_text;

// Packs awkward values into one manifest. Line segments carry CR LF, a tab, an escaped backslash,
// a non-ASCII letter and a control byte. Line indexes skip (0, 2, 5), and one original provider is
// "(missing)". One row has a null host id and another is flagged original_provider_null. A
// timestamp has a fraction and a sync-state target is NaN.
HistoryBackupManifest sample_manifest() {
  HistoryBackupManifest m;
  m.id = "5b2f3a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
  m.created_at = "2026-12-14T16:00:00+00:00";
  m.target_provider = "custom";
  m.source_snapshot_token = std::string(64, 'a');
  m.rollouts = {{"/h/.codex/sessions/rollout-1.jsonl", {{0, "openai", "o\r\n", "m\r\n"}, {2, "x", "{\"q\":\"\\\\ é\x01\"}\n", "m\t"}, {5, "x", "o", "m"}}},
                {"/h/.codex/sessions/rollout-2.jsonl", {{0, "(missing)", "o", "m"}}}};
  DatabaseChanges c;
  c.rows = {{"threads", "id", "t1", std::nullopt, "openai", "custom"}, {"local_thread_catalog", "thread_id", "t1", "local", "", "custom", true}};
  c.metadata_repairs = {{"t1", 0, 1, std::nullopt, std::nullopt}};
  CatalogInsertChange insert;
  insert.host_id = "local";
  insert.thread_id = "t2";
  insert.source_created_at = 1700000000.5;
  // Four identical inserts are kept as four: the summary's total of 7 SQLite rows is only
  // reachable if each copy counts on its own.
  c.catalog_inserts = {insert, insert, insert, insert};
  // The watermark target is NaN and the observation sequence is nullopt; both must come out as
  // JSON null after the round trip.
  c.catalog_sync_state_changes = {{"local", false, NullableF64Change{std::nullopt, NAN}, NullableI64Change{std::nullopt, 1},
                                   std::nullopt, std::nullopt}};
  m.databases = {{"/h/.codex/state_5.sqlite", c}};
  return m;
}

TEST(HistoryBackupTest, ManifestSurvivesSealingAndReading) {
  CodexHomeFixture f;
  MemoryKeychain keychain;
  const auto locations = f.locations();
  const HistoryBackupManifest m = sample_manifest();
  const auto summary = write_history_backup(locations, m, keychain);
  // Two rollout files, and 3 + 1 = 4 line records across them.
  EXPECT_EQ(summary.session_files, 2u);
  EXPECT_EQ(summary.session_meta_records, 4u);
  EXPECT_EQ(summary.sqlite_rows, 7u);
  const std::string sealed = read_file(history_backup_path(locations, m.id));
  // The sealed file opens with a fixed 7-byte marker.
  EXPECT_EQ(sealed.substr(0, 7), "ZELKBK1");
  // A provider name from the plaintext must not appear in the sealed bytes, so the body really is
  // encrypted.
  EXPECT_EQ(sealed.find("openai"), std::string::npos);

  // Written in pieces, the plaintext is still the manifest's compact JSON, byte for byte.
  EXPECT_EQ(decrypt_backup_with_keychain_key(keychain, sealed), manifest_to_json(m).dump());

  // Reading back and re-serializing must give the same bytes as the original manifest, so nothing
  // is lost or reordered in between.
  const HistoryBackupManifest back = read_history_backup(history_backup_path(locations, m.id), keychain);
  const Json json = manifest_to_json(back);
  EXPECT_EQ(json.dump(), manifest_to_json(m).dump());
  const Json& db = json["databases"][0];
  EXPECT_TRUE(db["rows"][0]["hostId"].is_null());
  EXPECT_EQ(back.databases[0].changes.rows.at(1).original_provider_null, true);
  // The fractional timestamp must come back exactly, not rounded.
  EXPECT_EQ(db["catalogInserts"][0]["sourceCreatedAt"].get<double>(), 1700000000.5);
  EXPECT_TRUE(db["catalogSyncStateChanges"][0]["watermarkUpdatedAt"]["target"].is_null());  // NaN
  EXPECT_TRUE(db["catalogSyncStateChanges"][0]["observationSequence"].is_null());
  EXPECT_EQ(back.rollouts[0].lines[0].original_segment, "o\r\n");
  // Member order of the file.
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "id", "createdAt", "targetProvider", "sourceSnapshotToken",
                                            "rollouts", "databases", "globalState"}));
}

// The restore's reading keeps each line's texts in the store and only their digests in memory; the
// list's reading keeps nothing of them but the counts.
TEST(HistoryBackupTest, StoredReadingKeepsTextsOutOfMemory) {
  CodexHomeFixture f;
  MemoryKeychain keychain;
  const auto locations = f.locations();
  const HistoryBackupManifest m = sample_manifest();
  write_history_backup(locations, m, keychain);
  const auto path = history_backup_path(locations, m.id);

  // The spill store lives in its own temporary folder, outside the Codex home.
  TempDir spill;
  SegmentStore store(spill.path());
  StoredRollouts rollouts;
  // The returned header keeps the databases but no rollouts; the rollouts go into `rollouts`,
  // addressed by their position in the manifest.
  const HistoryBackupManifest header = read_stored_history_backup(path, keychain, store, rollouts);
  EXPECT_TRUE(header.rollouts.empty());
  EXPECT_EQ(manifest_to_json(header)["databases"].dump(), manifest_to_json(m)["databases"].dump());
  ASSERT_EQ(rollouts.size(), 2u);
  // Each `get` rebuilds one rollout's plan from the store on demand.
  EXPECT_EQ(rollouts.get(1, store).path, "/h/.codex/sessions/rollout-2.jsonl");
  const RolloutPlan rollout = rollouts.get(0, store);
  ASSERT_EQ(rollout.lines.size(), 3u);
  EXPECT_FALSE(rollout.modified.has_value());
  const LineChangeRecord& first = rollout.lines[0];
  EXPECT_EQ(first.index, 0u);
  // `original` and `migrated` are handles into the store, not the texts; `store.get` returns the
  // exact bytes, CR LF included.
  EXPECT_EQ(store.get(*first.original), "o\r\n");
  EXPECT_EQ(store.get(*first.migrated), "m\r\n");
  EXPECT_EQ(first.migrated_digest, sha256_hex("m\r\n"));
  // The third record keeps its recorded index 5, not its position 2.
  EXPECT_EQ(rollout.lines[2].index, 5u);

  const auto summary = read_history_backup_summary(path, keychain);
  // The summary read from the file must equal the one computed from the manifest in memory.
  EXPECT_EQ(to_json(summary).dump(), to_json(summarize_history_backup(m)).dump());
}

TEST(HistoryBackupTest, ReaderRules) {
  Json doc = manifest_to_json(sample_manifest());
  doc.erase("globalState");
  EXPECT_FALSE(parse_history_manifest(doc.dump()).global_state.has_value());
  doc["extra"] = 1;  // unknown members are ignored
  EXPECT_EQ(parse_history_manifest(doc.dump()).rollouts.size(), 2u);
  // A well-formed but unknown version gets the unsupported-version message.
  doc["version"] = 2;
  EXPECT_EQ(error_text([&] { parse_history_manifest(doc.dump()); }), "不支持的会话备份版本");
  // 256 fails as a format error instead of a version error, so this value is rejected while it is
  // read as a number, before any version check.
  doc["version"] = 256;
  EXPECT_EQ(error_text([&] { parse_history_manifest(doc.dump()); }).rfind("配置格式错误：", 0), 0u);
  doc["version"] = 1;
  doc.erase("rollouts");
  // A missing required member is reported by its name.
  EXPECT_EQ(error_text([&] { parse_history_manifest(doc.dump()); }), "配置格式错误：missing field `rollouts`");
  // Text after a complete document is an error, not ignored.
  EXPECT_EQ(error_text([&] { parse_history_manifest(manifest_to_json(sample_manifest()).dump() + " x"); }).rfind("配置格式错误：", 0), 0u);
  // 100000 nested arrays are stopped at the 512-level limit instead of being parsed recursively.
  EXPECT_EQ(error_text([&] { parse_history_manifest(R"({"version":1,"rollouts":)" + testing::nested_arrays(100000) + "}"); }),
            "配置格式错误：JSON nested deeper than 512 levels");
  // 1e400 overflows a double and is reported as out of range.
  EXPECT_EQ(error_text([&] { parse_history_manifest(R"({"version":1e400})"); }),
            "配置格式错误：number out of range");
}

TEST(HistoryBackupTest, ErrorsNeverQuoteTheDecryptedText) {
  CodexHomeFixture f;
  MemoryKeychain keychain;
  const auto locations = f.locations();
  // A marker shaped like a secret; any error that echoes the plaintext would carry it.
  const std::string marker = "sk-MARKER-7f3a";
  Json bad_line = manifest_to_json(sample_manifest());
  // Puts a string where a line index should be, deep inside an otherwise valid manifest.
  bad_line["rollouts"][0]["lines"][0]["index"] = marker;
  struct Case {
    const char* name;
    std::string plaintext;
    std::string expected;
  };
  const Case cases[] = {
      {"syntax", "{\"version\":1,\n \"id\":\"" + marker + "\" " + marker + "}",
       "配置格式错误：invalid JSON at line 2 column 24"},
      {"ends early", "{\"id\":\"" + marker, "配置格式错误：EOF while parsing a value at line 1 column 22"},
      {"wrong type", "{\"version\":\"" + marker + "\"}", "配置格式错误：invalid type, expected u64"},
      {"wrong type deep inside", bad_line.dump(), "配置格式错误：invalid type, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "6b2f3a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
    // Seals each plaintext under the keychain's key, so the read gets as far as parsing the
    // decrypted text.
    write_file(history_backup_path(locations, id), encrypt_backup_with_keychain_key(keychain, c.plaintext));
    const std::string text = error_text([&] { read_history_backup(history_backup_path(locations, id), keychain); });
    EXPECT_EQ(text.find("MARKER"), std::string::npos) << text;
    // Only a position or an expected type is reported, whatever the offending text was.
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace orvane
