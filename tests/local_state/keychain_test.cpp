/*
 * Checks the keychain helpers against an in-memory keychain: how the service name is derived from
 * a build setting, and how connection secrets are saved, loaded and deleted, including the text of
 * each failure. Each secret lives under an account formed from the connection id. A failure
 * message joins a fixed prefix for the operation with the keychain's own reason.
 */
#include "local_state/keychain.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "local_state/connection_secrets.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

using testing::failure_of;

TEST(Keychain, ServiceNameFromTheBuildSetting) {
  // Each pair is a build setting and the service name it should give. Surrounding whitespace is
  // trimmed, and a setting that is empty after trimming gives the default name.
  const std::pair<const char*, const char*> cases[] = {
      {"com.zelk.desktop.canary", "com.zelk.desktop.canary"},
      {"  com.zelk.desktop.canary\t\n", "com.zelk.desktop.canary"},
      {"", "com.zelk.desktop"},
      {" \t ", "com.zelk.desktop"},
  };
  for (const auto& [setting, service] : cases) EXPECT_EQ(keychain_service_name(setting), service) << setting;
  EXPECT_EQ(app_keychain_service(), keychain_service_name(ORVANE_KEYCHAIN_SERVICE));
}

TEST(Keychain, ConnectionSecretsAndTheirMessages) {
  testing::MemoryKeychain keychain;
  save_connection_secret(keychain, "c-1", "sk-123");
  EXPECT_EQ(keychain.stored("connection:c-1"), std::optional<std::string>("sk-123"));
  EXPECT_EQ(load_connection_secret(keychain, "c-1"), "sk-123");
  delete_connection_secret(keychain, "c-1");
  delete_connection_secret(keychain, "c-1");  // already gone counts as removed
  EXPECT_EQ(failure_of([&] { load_connection_secret(keychain, "c-1"); }),
            "无法读取连接密钥：" + std::string(kNoKeychainEntry));

  keychain.fail_reads = "bus closed";
  keychain.fail_writes = "locked";
  keychain.fail_deletes = "denied";
  EXPECT_EQ(failure_of([&] { load_connection_secret(keychain, "c-2"); }), "无法读取连接密钥：bus closed");
  EXPECT_EQ(failure_of([&] { save_connection_secret(keychain, "c-2", "sk"); }), "无法保存连接密钥：locked");
  EXPECT_EQ(failure_of([&] { delete_connection_secret(keychain, "c-2"); }), "无法删除连接密钥：denied");
  // This text is none of the fake's configured failures, so keychain_entry rejects the empty
  // account itself, before any read is tried.
  EXPECT_EQ(failure_of([&] { keychain_entry(keychain, ""); }), "无法访问系统钥匙串：账户名称无效");
}

}  // namespace
}  // namespace orvane
