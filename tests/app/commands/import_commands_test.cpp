// The import preview as the page calls it, through the dispatcher and the command table.
#include "app/commands/import_commands.h"

#include <future>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "codex_storage/storage_inventory.h"
#include "configuration/config_directories.h"
#include "support/fake_codex.h"
#include "support/hostile_files.h"
#include "support/relay_test_state.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;

// The other switcher's database and Codex's state database are pipes: forty previews at once answer
// with a warning, and the Codex maintenance commands called after them answer too.
TEST(ImportCommandsTest, ManyPreviewsOfAPipeAnswerAndLeaveTheOtherCommandsFree) {
  // Each preview asks the relay three things at once. The fake relay gives every open connection a
  // thread, also one kept alive idle for its five seconds; with fewer threads than connections,
  // the rest waited those seconds in turn, one to three times a run.
  testing::RelayTestState t(160);
  t.sign_in();
  t.relay.on("GET", "/api/v1/groups/available", {FakeReply::data(Json::array())});
  t.relay.on("GET", "/api/v1/keys", {FakeReply::data({{"items", Json::array()}, {"total", 0}, {"page", 1},
                                                     {"page_size", 100}, {"pages", 1}})});
  t.relay.on("GET", "/api/v1/settings/public", {FakeReply::data({{"api_base_url", nullptr}})});
  const fs::path home = t.dir / "home";
  const fs::path codex_home = home / ".codex";
  fs::create_directories(codex_home);
  const fs::path cc_switch = home / ".cc-switch" / "cc-switch.db";
  testing::make_hostile_file(testing::HostileFile::Fifo, cc_switch);
  const fs::path state_db = codex_home / "state_5.sqlite";
  testing::make_hostile_file(testing::HostileFile::Fifo, state_db);
  testing::FakeCodex fake(t.dir.path());
  AppState& state = *t.state;
  state.config_dirs = std::make_shared<ConfigDirectories>(home, t.dir / "backups");
  state.config_dirs->set_custom_config_dir(Provider::Codex, codex_home.string());
  state.codex_storage_context = [&fake](const AppState&) {
    CodexStorageContext context;
    context.codex_running = [] { return false; };
    context.cli_candidates = {fake.program()};
    return context;
  };

  testing::run_promptly(
      [&] {
        Dispatcher dispatcher(command_table(), [&state] { return &state; }, nullptr, nullptr);
        const auto call = [&dispatcher](const char* command, Json payload) {
          auto answer = std::make_shared<std::promise<InvokeReply>>();
          dispatcher.dispatch({command, std::move(payload), false, "main"},
                              [answer](InvokeReply r) { answer->set_value(std::move(r)); });
          return answer->get_future();
        };
        std::vector<std::future<InvokeReply>> previews;
        for (int i = 0; i < 40; ++i) previews.push_back(call("preview_connection_imports", Json::object()));
        std::future<InvokeReply> storage = call("scan_codex_storage", Json::object());
        std::future<InvokeReply> history = call("preview_codex_history_migration", {{"targetProvider", "custom"}});
        std::future<InvokeReply> backups = call("list_codex_history_backups", Json::object());

        const InvokeReply inventory = storage.get();
        ASSERT_TRUE(inventory.ok) << inventory.value.dump();
        // The storage scan answers with its JSON already written as text.
        ASSERT_TRUE(inventory.text.has_value());
        EXPECT_EQ(Json::parse(*inventory.text)["warnings"],
                  Json::array({"会话索引 state_5.sqlite 读取失败：" + state_db.string() + " 不是普通文件，已停止读取"}));
        const InvokeReply migration = history.get();
        EXPECT_TRUE(migration.ok) << migration.value.dump();
        const InvokeReply listed = backups.get();
        EXPECT_TRUE(listed.ok) << listed.value.dump();
        for (auto& preview : previews) {
          const InvokeReply reply = preview.get();
          ASSERT_TRUE(reply.ok) << reply.value.dump();
          EXPECT_EQ(reply.value["candidates"], Json::array());
          EXPECT_EQ(reply.value["warnings"],
                    Json::array({"CC Switch 数据库只读打开失败：" + cc_switch.string() + " 不是普通文件，已停止读取"}));
        }
      },
      std::chrono::seconds(60), size_t{16} << 30);
}

}  // namespace
}  // namespace orvane
