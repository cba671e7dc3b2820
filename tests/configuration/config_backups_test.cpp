#include "configuration/config_backups.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/switching_json.h"
#include "base/app_error.h"
#include "local_state/backup_master_key.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "support/failure_text.h"
#include "support/hostile_files.h"
#include "support/memory_keychain.h"
#include "support/nested_json.h"
#include "support/scripted_file_operations.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::failure_of;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

class ConfigBackupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_ / ".codex");
    std::filesystem::create_directories(dir_ / "backups");
    db_ = Database::open(dir_ / "zelk-desktop.sqlite3");
    ctx_.db = db_.get();
    ctx_.keychain = &keychain_;
    ctx_.backups_dir = dir_ / "backups";
    ctx_.home_dir = home_;
    ctx_.managed_paths = [this](Provider p) -> std::vector<std::filesystem::path> {
      switch (p) {
        case Provider::Codex: return {home_ / ".codex" / "config.toml"};
        case Provider::Claude: return {home_ / ".claude" / "settings.json"};
        case Provider::Gemini: return {home_ / ".gemini" / ".env", home_ / ".gemini" / "settings.json"};
      }
      return {};
    };
    ctx_.ops = &ops_;
    ctx_.switch_lock = [this](Provider p) -> SwitchLock& { return locks_.of(p); };
  }

  std::filesystem::path codex_file() const { return home_ / ".codex" / "config.toml"; }

  // A sealed backup file with any manifest text, and its row.
  BackupEntry plant_backup(const std::string& id, Provider row_provider, const std::string& manifest_json) {
    const std::filesystem::path file = dir_ / "backups" / (id + ".zelkbackup");
    write_file(file, encrypt_backup_with_keychain_key(keychain_, manifest_json));
    BackupEntry entry{id, row_provider, std::nullopt, "planted", "2026-01-01T00:00:00+00:00", 1, file.string()};
    DatabaseLock lock = db_->lock_database();
    lock.prepare("INSERT INTO backups VALUES (?1, ?2, NULL, 'planted', ?3, 1, ?4)")
        .bind(1, id)
        .bind(2, provider_text(row_provider))
        .bind(3, entry.created_at)
        .bind(4, entry.path)
        .run();
    return entry;
  }

  // A stored backup row with a placeholder file: only its place in the pruning order matters.
  void plant_row(const std::string& id, const std::string& created_at, Provider provider = Provider::Codex,
                 std::optional<std::filesystem::path> file = std::nullopt) {
    const std::filesystem::path path = file.value_or(dir_ / "backups" / (id + ".zelkbackup"));
    write_file(path, "x");
    DatabaseLock lock = db_->lock_database();
    lock.prepare("INSERT INTO backups VALUES (?1, ?2, NULL, 'n', ?3, 1, ?4)")
        .bind(1, id)
        .bind(2, provider_text(provider))
        .bind(3, created_at)
        .bind(4, path.string())
        .run();
  }

  std::vector<std::string> backup_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "backups")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  std::filesystem::path home_;
  std::shared_ptr<Database> db_;
  testing::MemoryKeychain keychain_;
  testing::ScriptedFileOperations ops_;
  ToolSwitchLocks locks_;
  BackupContext ctx_;
};

TEST_F(ConfigBackupsTest, BackupIsSealedOwnerOnlyAndRestoresBytesAndMode) {
  const std::string original = "model = \"gpt-5\"\n[model_providers.custom]\nexperimental_bearer_token = \"sk-secret-1\"\n";
  write_file(codex_file(), original);
  ::chmod(codex_file().c_str(), 0644);

  const BackupEntry entry = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::string("c1"), "Work");
  EXPECT_EQ(entry.file_count, 1);
  EXPECT_EQ(entry.path, (dir_ / "backups" / (entry.id + ".zelkbackup")).string());
  EXPECT_EQ(get_backup_row(*db_, entry.id), entry);
  EXPECT_EQ(mode_of(entry.path), 0600);

  const std::string container = read_file(entry.path);
  EXPECT_EQ(container.substr(0, 7), "ZELKBK1");
  EXPECT_EQ(container.find("sk-secret-1"), std::string::npos);
  const std::string plaintext = decrypt_backup_with_keychain_key(keychain_, container);
  EXPECT_EQ(plaintext.rfind(R"({"version":1,"provider":"codex","created_at":")" + entry.created_at + R"(","files":[{"path":")", 0), 0u)
      << plaintext;
  const BackupManifest manifest = read_backup_manifest(ctx_, entry);
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].unix_mode, static_cast<uint32_t>(S_IFREG | 0644));

  write_file(codex_file(), "changed");
  ::chmod(codex_file().c_str(), 0600);
  EXPECT_EQ(restore_config_snapshot(ctx_, locks_.of(Provider::Codex).hold(), entry),
            std::vector<std::string>{".codex/config.toml"});
  EXPECT_EQ(read_file(codex_file()), original);
  EXPECT_EQ(mode_of(codex_file()), 0644);
  EXPECT_EQ(mode_of(home_ / ".codex"), 0700);
  EXPECT_EQ(backup_files().size(), 1u);
  EXPECT_EQ(std::filesystem::directory_iterator(home_ / ".codex")->path().filename(), "config.toml");
}

// A tool file that is a pipe, a device or a huge file stops the backup at once with a text naming
// it, before anything is sealed or stored.
TEST_F(ConfigBackupsTest, AToolFileThatIsNotRegularOrIsHugeStopsTheBackupAtOnce) {
  for (testing::HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, codex_file());
    std::string failure;
    testing::run_promptly([&] {
      failure = testing::required_failure_of([&] { create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "x"); });
    });
    EXPECT_TRUE(failure.starts_with("本地文件操作失败：" + codex_file().string() + " ")) << failure;
    EXPECT_TRUE(backup_files().empty());
    EXPECT_TRUE(list_backups(*db_).empty());
  }
}

TEST_F(ConfigBackupsTest, MissingFileIsRecordedAndRemovedAgainOnRestore) {
  write_file(home_ / ".gemini" / "settings.json", "{}\n");
  const BackupEntry entry = create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "未配置");
  const BackupManifest manifest = read_backup_manifest(ctx_, entry);
  ASSERT_EQ(manifest.files.size(), 2u);
  EXPECT_FALSE(manifest.files[0].existed);
  EXPECT_FALSE(manifest.files[0].contents_base64);
  EXPECT_FALSE(manifest.files[0].unix_mode);
  EXPECT_TRUE(manifest.files[1].existed);

  write_file(home_ / ".gemini" / ".env", "GEMINI_API_KEY=x\n");
  write_file(home_ / ".gemini" / "settings.json", "{\"a\":1}\n");
  EXPECT_EQ(restore_config_snapshot(ctx_, locks_.of(Provider::Gemini).hold(), entry),
            (std::vector<std::string>{".gemini/.env", ".gemini/settings.json"}));
  EXPECT_FALSE(std::filesystem::exists(home_ / ".gemini" / ".env"));
  EXPECT_EQ(read_file(home_ / ".gemini" / "settings.json"), "{}\n");
}

TEST_F(ConfigBackupsTest, RetentionKeepsThirtyPerToolAndNeverTheBaseline) {
  plant_row("baseline", "2000-01-01T00:00:00+00:00");
  db_->upsert_app_setting("official_baseline:codex", "baseline");
  // u00, u01 and u02 share the oldest time: the larger id counts as newer.
  for (int i = 0; i < 31; ++i) {
    const int second = i < 3 ? 0 : i;
    plant_row(fmt::format("u{:02}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", second));
  }
  for (int i = 0; i < 3; ++i) plant_row(fmt::format("claude{}", i), "1999-01-01T00:00:00+00:00", Provider::Claude);

  write_file(codex_file(), "a = 1\n");
  const BackupEntry fresh = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");

  for (const std::string gone : {"u00", "u01"}) {
    EXPECT_FALSE(get_backup_row(*db_, gone)) << gone;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "backups" / (gone + ".zelkbackup"))) << gone;
  }
  for (const std::string kept : {"u02", "u30", "baseline", "claude0", "claude2"}) {
    EXPECT_TRUE(get_backup_row(*db_, kept)) << kept;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "backups" / (kept + ".zelkbackup"))) << kept;
  }
  EXPECT_TRUE(get_backup_row(*db_, fresh.id));
  // The baseline, 29 planted and the fresh one, three of Claude's.
  EXPECT_EQ(backup_files().size(), 1u + 29u + 1u + 3u);
}

TEST_F(ConfigBackupsTest, ANewBackupSurvivesItsOwnPruningWhenTheClockIsBehindTheStoredOnes) {
  // Thirty backups taken while the clock ran years ahead: by creation time, each is newer than a backup
  // taken now.
  for (int i = 0; i < 30; ++i) {
    plant_row(fmt::format("future{:02}", i), fmt::format("2099-01-01T00:00:{:02}+00:00", i));
  }
  write_file(codex_file(), "model = \"before the switch\"\n");
  const BackupEntry fresh = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");

  // It is what a failing switch restores from: it must still be there, file and row.
  ASSERT_TRUE(get_backup_row(*db_, fresh.id));
  write_file(codex_file(), "model = \"half written\"\n");
  restore_config_snapshot(ctx_, locks_.of(Provider::Codex).hold(), *get_backup_row(*db_, fresh.id));
  EXPECT_EQ(read_file(codex_file()), "model = \"before the switch\"\n");
  // It counts as the newest of the thirty kept: the earliest of the stored ones made room.
  EXPECT_EQ(list_backups(*db_).size(), 30u);
  EXPECT_FALSE(get_backup_row(*db_, "future00"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "backups" / "future00.zelkbackup"));
  EXPECT_TRUE(get_backup_row(*db_, "future01"));
}

// The new row and the retention deletes share one commit; a backup file that cannot be removed stops
// the pruning there: the new row and the deletes before it stay, its own row and the older ones too.
TEST_F(ConfigBackupsTest, AFailedRemovalKeepsTheNewRowAndTheDeletesBeforeIt) {
  for (int i = 0; i < 33; ++i) plant_row(fmt::format("u{:02}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", i));
  // With the fresh one, u03 is the newest to go (u03 to u00 exceed the thirty kept).
  ops_.before_remove = [&](const std::filesystem::path& path) {
    if (path.filename() == "u02.zelkbackup") testing::fail_as_disk_full();
  };
  write_file(codex_file(), "a = 1\n");
  EXPECT_NE(failure_of([&] { create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置"); }, ""), "");
  EXPECT_FALSE(get_backup_row(*db_, "u03"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "backups" / "u03.zelkbackup"));
  for (const std::string kept : {"u02", "u01", "u00", "u04"}) EXPECT_TRUE(get_backup_row(*db_, kept)) << kept;
  DatabaseLock lock = db_->lock_database();
  Statement count = lock.prepare("SELECT COUNT(*) FROM backups");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 33);  // 33 planted and the fresh one, less u03
}

TEST_F(ConfigBackupsTest, PruningDeletesOnlyFilesDirectlyInTheBackupsDirectory) {
  // With the fresh backup these 29 are the thirty kept; everything older goes.
  for (int i = 0; i < 29; ++i) {
    plant_row(fmt::format("new{:02}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", 30 + i));
  }
  std::filesystem::create_directories(dir_ / "backups" / "nested");
  const std::vector<std::filesystem::path> foreign = {
      dir_ / "outside.zelkbackup",
      dir_ / "backups" / ".." / "climbed.zelkbackup",
      dir_ / "backups" / "nested" / ".." / "in-backups-by-a-detour.zelkbackup",
      dir_ / "backups" / "nested" / "deeper.zelkbackup",
      home_ / ".codex" / "config.toml",
  };
  for (size_t i = 0; i < foreign.size(); ++i) {
    plant_row(fmt::format("old{}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", i), Provider::Codex, foreign[i]);
  }
  plant_row("old-own", "2019-01-01T00:00:00+00:00");

  write_file(codex_file(), "a = 1\n");
  const BackupEntry fresh = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  for (size_t i = 0; i < foreign.size(); ++i) {
    EXPECT_FALSE(get_backup_row(*db_, fmt::format("old{}", i))) << foreign[i];
    EXPECT_TRUE(std::filesystem::exists(foreign[i])) << foreign[i];
  }
  EXPECT_FALSE(get_backup_row(*db_, "old-own"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "backups" / "old-own.zelkbackup"));
  EXPECT_TRUE(get_backup_row(*db_, "new00"));
  EXPECT_TRUE(get_backup_row(*db_, fresh.id));
}

TEST_F(ConfigBackupsTest, RestoreRefusesWrongManifestsBeforeWritingAnything) {
  const std::string path = codex_file().string();
  const std::string outside = (home_ / "elsewhere" / "config.toml").string();
  struct Case {
    std::string name;
    Provider row_provider;
    std::string manifest;
    std::string error;
  };
  auto manifest = [](std::string version, std::string provider, std::string files) {
    return R"({"version":)" + version + R"(,"provider":")" + provider +
           R"(","created_at":"2026-01-01T00:00:00+00:00","files":)" + files + "}";
  };
  const std::string good_file = R"({"path":")" + path + R"(","existed":true,"contents_base64":"YQ==","unix_mode":33188})";
  const std::vector<Case> cases = {
      {"version", Provider::Codex, manifest("2", "codex", "[" + good_file + "]"), std::string(kBackupMetadataMismatch)},
      {"tool", Provider::Claude, manifest("1", "codex", "[" + good_file + "]"), std::string(kBackupMetadataMismatch)},
      {"path", Provider::Codex,
       manifest("1", "codex", "[" + good_file + R"(,{"path":")" + outside + R"(","existed":false}])"),
       std::string(kBackupPathRefusedRestore)},
      {"contents", Provider::Codex,
       manifest("1", "codex", R"([{"path":")" + path + R"(","existed":false},{"path":")" + path +
                                  R"(","existed":true,"contents_base64":"%%"}])"),
       std::string(kBackupContentsDamaged)},
      {"not json", Provider::Codex, "{", "配置格式错误："},
  };
  write_file(codex_file(), "live");
  for (const Case& c : cases) {
    const BackupEntry entry = plant_backup("b-" + std::to_string(&c - cases.data()), c.row_provider, c.manifest);
    const std::string failure =
        failure_of([&] { restore_config_snapshot(ctx_, locks_.of(c.row_provider).hold(), entry); });
    EXPECT_EQ(failure.rfind(c.error, 0), 0u) << c.name;
    EXPECT_EQ(read_file(codex_file()), "live") << c.name;
    EXPECT_TRUE(ops_.renames.empty()) << c.name;
  }
}

TEST_F(ConfigBackupsTest, DamagedManifestErrorsNeverQuoteTheDecryptedText) {
  const std::string marker = "sk-marker-7f3a";
  const std::string head = R"({"version":1,"provider":"codex","created_at":"2026-01-01T00:00:00+00:00","files":)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"syntax", head + R"([{"path":"a" ")" + marker + R"("}]})"},
      {"unterminated", head + R"([{"path":")" + marker},
      {"type", head + R"([{"path":"a","existed":")" + marker + R"("}]})"},
      {"variant", R"({"version":1,"provider":")" + marker + R"(","created_at":"x","files":[]})"},
  };
  for (const auto& [name, manifest] : cases) {
    const BackupEntry entry = plant_backup("m-" + name, Provider::Codex, manifest);
    const std::string error = failure_of([&] { read_backup_manifest(ctx_, entry); });
    EXPECT_EQ(error.rfind("配置格式错误：", 0), 0u) << name << ": " << error;
    EXPECT_EQ(error.find("marker"), std::string::npos) << name << ": " << error;
  }
  // Nesting past the parser's limit and numbers no double holds are refused with what they are.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {head + testing::nested_arrays(100000, "\"" + marker + "\"") + "}",
       "配置格式错误：JSON nested deeper than 512 levels"},
      {head + R"([{"path":")" + marker + R"(","existed":true,"unix_mode":1e400}]})",
       "配置格式错误：number out of range at line 1 column 135"},
  };
  for (const auto& [manifest, expected] : refused) {
    const BackupEntry entry = plant_backup("m-refused-" + std::to_string(expected.size()), Provider::Codex, manifest);
    EXPECT_EQ(failure_of([&] { read_backup_manifest(ctx_, entry); }), expected);
  }
}

TEST_F(ConfigBackupsTest, RestoreCommandMarksTheBackupsConnectionActive) {
  ConnectionRecord a;
  a.id = "conn-a";
  a.name = "A";
  a.group_name = "g";
  a.api_endpoint = "https://a.test";
  a.created_at = "2026-01-01T00:00:00+00:00";
  ConnectionRecord b = a;
  b.id = "conn-b";
  b.name = "B";
  b.state = ConnectionState::Active;
  insert_connection_row(*db_, a);
  insert_connection_row(*db_, b);
  db_->upsert_app_setting("active:codex", "conn-b");

  write_file(codex_file(), "from a");
  const BackupEntry of_a = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::string("conn-a"), "A");
  const BackupEntry anonymous = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "from b");

  const RestoreResult result = restore_backup(ctx_, of_a.id);
  EXPECT_EQ(read_file(codex_file()), "from a");
  EXPECT_EQ(db_->get_app_setting("active:codex"), "conn-a");
  const auto now = db_->get_app_setting("activated_at:codex");
  ASSERT_TRUE(now);
  EXPECT_EQ(load_connection(*db_, "conn-a")->state, ConnectionState::Active);
  EXPECT_EQ(load_connection(*db_, "conn-a")->last_activated_at, now);
  EXPECT_EQ(load_connection(*db_, "conn-b")->state, ConnectionState::Ready);
  // The safety backup holds what was live, labelled with the connection that was active.
  const std::vector<BackupEntry> rows = list_backups(*db_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].connection_id, "conn-b");
  EXPECT_EQ(rows[0].connection_name, "B");
  EXPECT_EQ(read_backup_manifest(ctx_, rows[0]).files[0].contents_base64, "ZnJvbSBi");
  // The answer names the tool, the time it committed and that safety backup, so the page can show
  // the restore without a new snapshot.
  Json expected = Json::object();
  expected["restoredFiles"] = Json::array({".codex/config.toml"});
  expected["restartHint"] = "请重启 Codex 使配置生效";
  expected["provider"] = "codex";
  expected["activatedAt"] = *now;
  expected["safetyBackup"] = to_json(rows[0]);
  EXPECT_EQ(to_json(result).dump(), expected.dump());

  restore_backup(ctx_, anonymous.id);
  EXPECT_EQ(db_->get_app_setting("active:codex"), "restored:codex");
  EXPECT_EQ(load_connection(*db_, "conn-a")->state, ConnectionState::Ready);
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, "nope"); }), kBackupNotFound);
}

// A backup row whose tool a newer version added (or a hand edit named): it is listed with its text,
// restoring it is refused before anything is taken or written, and pruning neither counts nor removes
// it, whatever its age.
TEST_F(ConfigBackupsTest, ABackupOfAToolThisVersionDoesNotKnowIsListedButNeverRestoredOrPruned) {
  write_file(codex_file(), "theirs");
  const BackupEntry future = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::string("conn-x"), "X");
  db_->lock_database().execute_batch(
      "UPDATE backups SET provider = 'future_tool', created_at = '1990-01-01T00:00:00+00:00'");
  for (int i = 0; i < 30; ++i) plant_row(fmt::format("u{:02}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", i));
  db_->upsert_app_setting("active:codex", "official:codex");
  write_file(codex_file(), "live");
  ops_.renames.clear();

  std::vector<BackupEntry> listed = list_backups(*db_);
  ASSERT_EQ(listed.size(), 31u);
  EXPECT_EQ(listed.back().id, future.id);
  EXPECT_EQ(listed.back().unknown_provider, "future_tool");
  EXPECT_EQ(to_json(listed.back())["provider"], "future_tool");
  EXPECT_EQ(get_backup_row(*db_, future.id), listed.back());

  const std::string refusal = "备份 Provider“future_tool”无法识别，不能恢复";
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, future.id); }), refusal);
  EXPECT_EQ(failure_of([&] { restore_config_snapshot(ctx_, locks_.of(Provider::Codex).hold(), listed.back()); }),
            refusal);
  EXPECT_EQ(failure_of([&] { read_backup_manifest(ctx_, listed.back()); }), refusal);
  EXPECT_EQ(read_file(codex_file()), "live");
  EXPECT_TRUE(ops_.renames.empty());
  EXPECT_EQ(list_backups(*db_).size(), listed.size());  // no safety backup taken
  EXPECT_EQ(db_->get_app_setting("active:codex"), "official:codex");
  EXPECT_FALSE(db_->get_app_setting("pending_change:codex"));

  // The fresh backup makes 31 of Codex: the oldest of Codex goes, the older unknown one stays.
  create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  EXPECT_FALSE(get_backup_row(*db_, "u00"));
  EXPECT_TRUE(get_backup_row(*db_, "u01"));
  EXPECT_TRUE(get_backup_row(*db_, future.id));
  EXPECT_TRUE(std::filesystem::exists(future.path));
}

// A backup row holding a value this version cannot read (a newer version's, a damaged file's): it is
// not listed, restoring it is refused with what is wrong before anything is taken or written, and
// pruning neither counts nor removes it, whatever its age.
TEST_F(ConfigBackupsTest, ABackupRowThisVersionCannotReadIsNeverRestoredOrPruned) {
  write_file(codex_file(), "theirs");
  const BackupEntry kept = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::string("conn-x"), "X");
  db_->lock_database().execute_batch("UPDATE backups SET file_count = x'01', created_at = '1990-01-01T00:00:00+00:00'");
  for (int i = 0; i < 30; ++i) plant_row(fmt::format("u{:02}", i), fmt::format("2020-01-01T00:00:{:02}+00:00", i));
  write_file(codex_file(), "live");
  ops_.renames.clear();

  EXPECT_EQ(list_backups(*db_).size(), 30u);
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, kept.id); }),
            fmt::format("备份记录“{}”本版本无法读取（第 5 列 file_count 的值是 Blob），已原样保留", kept.id));
  EXPECT_EQ(read_file(codex_file()), "live");
  EXPECT_TRUE(ops_.renames.empty());

  // The fresh backup makes 31 of Codex: the oldest readable one goes, the unreadable one stays.
  create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  EXPECT_FALSE(get_backup_row(*db_, "u00"));
  EXPECT_TRUE(get_backup_row(*db_, "u01"));
  EXPECT_EQ(unreadable_backup_rows(*db_), (std::vector<UnreadableRow>{{kept.id, "第 5 列 file_count 的值是 Blob"}}));
  EXPECT_TRUE(std::filesystem::exists(kept.path));
}

TEST_F(ConfigBackupsTest, RestoringTheOldestOfAFullSetKeepsIt) {
  write_file(codex_file(), "oldest");
  const BackupEntry oldest = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "newer");
  for (int i = 0; i < 29; ++i) create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "current");

  restore_backup(ctx_, oldest.id);
  EXPECT_EQ(read_file(codex_file()), "oldest");
  // Kept outside the count while it was being restored; the next backup prunes it as usual.
  EXPECT_TRUE(get_backup_row(*db_, oldest.id));
  EXPECT_EQ(list_backups(*db_).size(), 31u);
  create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  EXPECT_FALSE(get_backup_row(*db_, oldest.id));
}

TEST_F(ConfigBackupsTest, ABackupPrunedWhileItIsBeingRestoredIsReportedAsGone) {
  write_file(codex_file(), "old");
  const BackupEntry old_backup = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "current");
  // A prune running beside the restore removes the file after its row was read: here, as soon as
  // the restore's safety backup has been written.
  ops_.after_rename = [&](const std::filesystem::path& target) {
    if (target.parent_path() == std::filesystem::path(old_backup.path).parent_path()) std::filesystem::remove(old_backup.path);
  };
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, old_backup.id); }), kBackupNotFound);
  EXPECT_EQ(read_file(codex_file()), "current");
}

TEST_F(ConfigBackupsTest, FailedRestorePutsTheSafetyBackupBack) {
  write_file(codex_file(), "old");
  const BackupEntry old_backup = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "current");
  db_->upsert_app_setting("active:codex", "official:codex");

  // The restored file is changed behind the writer's back once: the verify pass must catch it.
  bool tampered = false;
  ops_.after_rename = [&](const std::filesystem::path& target) {
    if (target == codex_file() && !tampered) {
      tampered = true;
      write_file(target, "someone else");
    }
  };
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, old_backup.id); }), kRestoreVerifyMismatch);
  EXPECT_EQ(read_file(codex_file()), "current");
  EXPECT_EQ(db_->get_app_setting("active:codex"), "official:codex");
  EXPECT_FALSE(db_->get_app_setting("activated_at:codex"));
  EXPECT_EQ(list_backups(*db_)[0].connection_name, "OpenAI Official");

  // A write that fails leaves the current file as it was, with no temporary file beside it.
  ops_.after_rename = nullptr;
  ops_.before_rename = [&](const std::filesystem::path& target) {
    if (target == codex_file()) testing::fail_as_disk_full();
  };
  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, old_backup.id); }).rfind("本地文件操作失败：", 0), 0u);
  EXPECT_EQ(read_file(codex_file()), "current");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home_ / ".codex")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

TEST_F(ConfigBackupsTest, RestoreStoppedByAnyExceptionPutsTheFirstFileBack) {
  const std::filesystem::path env = home_ / ".gemini" / ".env";
  const std::filesystem::path settings = home_ / ".gemini" / "settings.json";
  write_file(env, "A=old\n");
  write_file(settings, "{\"old\":1}\n");
  const BackupEntry old_backup = create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "未配置");
  write_file(env, "A=current\n");
  write_file(settings, "{\"current\":1}\n");

  bool failed = false;  // only the restore's write of the second file fails, not the put-back
  ops_.before_rename = [&](const std::filesystem::path& target) {
    if (target == settings && ops_.renames.count(env) == 1 && !failed) {
      failed = true;
      throw std::bad_alloc();
    }
  };
  EXPECT_THROW(restore_backup(ctx_, old_backup.id), std::bad_alloc);
  EXPECT_EQ(read_file(env), "A=current\n");
  EXPECT_EQ(read_file(settings), "{\"current\":1}\n");
  EXPECT_FALSE(db_->get_app_setting("active:gemini"));
}

// While the tool holds a record of a change this version cannot read, a restore would overwrite that
// record: it is refused before any file changes and leaves no safety backup behind. A backup by hand
// changes no file of the tool and goes on; the record stays byte for byte throughout.
TEST_F(ConfigBackupsTest, ARestoreWaitsForARecordOfAChangeThisVersionCannotRead) {
  write_file(codex_file(), "model = \"a\"\n");
  const BackupEntry old_backup = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "model = \"b\"\n");
  const std::string record = R"({"kind": "rollback-v3","backupId":"elsewhere"})";
  db_->upsert_app_setting("pending_change:codex", record);

  EXPECT_EQ(failure_of([&] { restore_backup(ctx_, old_backup.id); }),
            "Codex 有一条本版本无法识别的未完成配置更改记录（类型“rollback-v3”），已原样保留；在写下它的较新版本 "
            "Orvane 完成或撤销该更改之前，不能切换或恢复 Codex 的配置");
  EXPECT_EQ(read_file(codex_file()), "model = \"b\"\n");
  EXPECT_EQ(db_->get_app_setting("pending_change:codex"), record);
  EXPECT_FALSE(db_->get_app_setting("active:codex"));
  EXPECT_EQ(list_backups(*db_), std::vector<BackupEntry>{old_backup});
  EXPECT_EQ(backup_files().size(), 1u);

  create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  EXPECT_EQ(list_backups(*db_).size(), 2u);
  EXPECT_EQ(db_->get_app_setting("pending_change:codex"), record);
}

// A restore rewrites the tool's files, so it never runs beside a switch of the same tool (nor is a
// switch's backup taken of half-restored files): it waits for that tool's switch lock, before even
// its safety backup; the other tools' locks hold nothing up.
TEST_F(ConfigBackupsTest, ARestoreWaitsForTheSwitchLockOfItsTool) {
  write_file(codex_file(), "model = \"a\"\n");
  const BackupEntry backup = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "model = \"b\"\n");
  const HeldSwitchLock claude = locks_.of(Provider::Claude).hold();
  const HeldSwitchLock gemini = locks_.of(Provider::Gemini).hold();
  std::future<RestoreResult> restoring;
  {
    const HeldSwitchLock switching = locks_.of(Provider::Codex).hold();
    restoring = std::async(std::launch::async, [&] { return restore_backup(ctx_, backup.id); });
    EXPECT_EQ(restoring.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(read_file(codex_file()), "model = \"b\"\n");
    EXPECT_EQ(list_backups(*db_).size(), 1u);
  }
  EXPECT_EQ(restoring.get().restored_files, std::vector<std::string>{".codex/config.toml"});
  EXPECT_EQ(read_file(codex_file()), "model = \"a\"\n");
}

// The proof of another tool's lock does not let a restore touch this tool's files.
TEST_F(ConfigBackupsTest, RestoringWithAnotherToolsLockIsRefusedBeforeAnyWrite) {
  write_file(codex_file(), "model = \"a\"\n");
  const BackupEntry backup = create_config_backup_file(ctx_, locks_.of(Provider::Codex).hold(), std::nullopt, "未配置");
  write_file(codex_file(), "model = \"b\"\n");
  ops_.renames.clear();
  EXPECT_THROW(restore_config_snapshot(ctx_, locks_.of(Provider::Gemini).hold(), backup), std::logic_error);
  EXPECT_EQ(read_file(codex_file()), "model = \"b\"\n");
  EXPECT_TRUE(ops_.renames.empty());
}

}  // namespace
}  // namespace orvane
