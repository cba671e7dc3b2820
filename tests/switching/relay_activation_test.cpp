/*
 * Tests that activating connection "A" first fetches its remote key record from a fake relay with
 * the signed-in access token, then on success writes the returned key into the Codex config and
 * the keychain. When the lookup fails or the record is unusable, the tests check that nothing
 * local changes. SetUp points Codex at its own config folder holding an official config, signs in,
 * stubs the public settings route and stores a connection row plus a keychain secret. Each test
 * then stubs the key route and calls activate().
 */
#include <gtest/gtest.h>

#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "configuration/config_directories.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/database.h"
#include "support/relay_test_state.h"

namespace orvane {
namespace {

using testing::FakeReply;
using testing::read_file;
using testing::write_file;

// The official config that every failed switch must leave byte for byte as it was.
constexpr const char* kOfficial = "model = \"o3\"\n";

// Reply body for key 11: the defaults give an active key in active group 1, which matches the
// row's group_id, while group_id 2 or group status "disabled" give the "moved" and "group off"
// cases.
Json remote_key(std::string status = "active", Json group_id = 1, std::string group_status = "active") {
  Json group = {{"id", 1}, {"name", "G"}, {"platform", "openai"}, {"subscription_type", "standard"},
                {"status", group_status}};
  return {{"id", 11}, {"key", "sk-relay-secret"}, {"name", "Work"}, {"group_id", group_id}, {"status", status},
          {"group", group}};
}

class RelayActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.state->config_dirs = std::make_shared<ConfigDirectories>(t_.dir / "home", t_.dir / "backups");
    t_.state->config_dirs->set_custom_config_dir(Provider::Codex, (t_.dir / "codex").string());
    std::filesystem::create_directories(t_.dir / "backups");
    write_file(t_.dir / "codex" / "config.toml", kOfficial);
    t_.discover_self();
    t_.sign_in("access-1");
    t_.relay.on("GET", "/api/v1/settings/public", {FakeReply::data({{"api_base_url", nullptr}})});

    ConnectionRecord r;
    r.id = "A";
    r.name = "Work";
    r.group_id = 1;
    r.group_name = "G";
    r.group_platform = "openai";
    r.api_endpoint = t_.relay.base_url();
    r.created_at = "2026-01-01T00:00:00+00:00";
    r.remote_api_key_id = 11;
    insert_connection_row(*t_.state->db, r);
    // Differs from the key the service returns, so a test can tell whether the keychain copy was
    // replaced.
    save_connection_secret(*t_.keychain, "A", "sk-old-copy");
  }

  // Builds a fresh remote over the shared state on each call and turns any AppError into its
  // display text, so each test compares a single string.
  std::string activate() {
    RelayActivationRemote remote(*t_.state);
    try {
      activate_connection_inner(switching_context(*t_.state, remote), "A");
    } catch (const AppError& e) {
      return e.display();
    }
    return "no error";
  }

  testing::RelayTestState t_;
};

TEST_F(RelayActivationTest, SwitchesWithTheKeyTheServiceHolds) {
  t_.relay.on("GET", "/api/v1/keys/11", {FakeReply::data(remote_key())});
  EXPECT_EQ(activate(), "no error");
  EXPECT_NE(read_file(t_.dir / "codex" / "config.toml").find("sk-relay-secret"), std::string::npos);
  // The stored secret is replaced by the key the service holds, not kept from the old copy.
  EXPECT_EQ(t_.keychain->stored("connection:A"), "sk-relay-secret");
  const auto requests = t_.relay.requests_to("GET", "/api/v1/keys/11");
  ASSERT_EQ(requests.size(), 1u);
  // The key lookup carries the token from sign_in("access-1").
  EXPECT_EQ(requests[0].header("authorization"), "Bearer access-1");
}

TEST_F(RelayActivationTest, RemoteFailuresStopBeforeAnythingLocalChanges) {
  struct Case {
    std::string name;
    std::vector<FakeReply> key_replies;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"deleted", {FakeReply::failure(404, "key not found")}, "远端 API Key 已被删除，请修复连接后再切换"},
      {"refused", {FakeReply::failure(403, "无权访问该密钥")}, "无权访问该密钥"},
      {"disabled", {FakeReply::data(remote_key("disabled"))}, "远端 API Key 状态为 disabled，已阻止切换"},
      {"moved", {FakeReply::data(remote_key("active", 2))}, "远端 API Key 的 Group 已在网页中变更，请确认后更新本机连接"},
      {"group off", {FakeReply::data(remote_key("active", 1, "disabled"))}, "远端 API Key 所属 Group 已停用，已阻止切换"},
  };
  // Each case registers its replies on the same route before activating, then checks the config,
  // the keychain secret, the backups, the row state and the active setting for codex.
  for (const Case& c : cases) {
    t_.relay.on("GET", "/api/v1/keys/11", c.key_replies);
    EXPECT_EQ(activate(), c.error) << c.name;
    EXPECT_EQ(read_file(t_.dir / "codex" / "config.toml"), kOfficial) << c.name;
    EXPECT_EQ(t_.keychain->stored("connection:A"), "sk-old-copy") << c.name;
    EXPECT_TRUE(list_backups(*t_.state->db).empty()) << c.name;
    EXPECT_EQ(load_connection(*t_.state->db, "A")->state, ConnectionState::Ready) << c.name;
    EXPECT_FALSE(t_.state->db->get_app_setting("active:codex")) << c.name;
  }
}

}  // namespace
}  // namespace orvane
