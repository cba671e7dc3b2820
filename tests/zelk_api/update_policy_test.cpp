/*
 * Tests get_desktop_update_policy against the fake relay. The policy is fetched without an
 * authorization header, returned as a camelCase copy with absent or null texts as empty strings,
 * and the shared update_required flag is set or cleared from the reply. An unsupported schema
 * version, a malformed body or a service error throws and leaves the flag as it was.
 */
#include "zelk_api/update_policy.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"

namespace orvane {
namespace {

using testing::FakeReply;
using testing::RelayTestState;
using testing::required_failure_of;

constexpr const char* kPolicy = "/api/v1/desktop/update-policy";

// The reply carries an unknown extra member and a null reason, so the tests see unknown members
// ignored and a null text reported as empty.
Json policy(bool required, int schema = 1) {
  return Json::parse(R"({"schema_version":)" + std::to_string(schema) +
                     R"(,"current_version":"0.1.0","latest_version":"0.2.0","minimum_supported_version":"0.1.0",
      "update_available":true,"update_required":)" + (required ? "true" : "false") +
                     R"(,"enforcement_enabled":false,"reason":null,"extra":1})");
}

TEST(UpdatePolicy, SetsAndClearsTheFlag) {
  RelayTestState t;
  t.discover_self();
  // Two queued replies, required and then not, let one test watch the flag go up and come back
  // down.
  t.relay.on("GET", kPolicy, {FakeReply::data(policy(true)), FakeReply::data(policy(false))});
  Json status = get_desktop_update_policy(t.state->relay());
  EXPECT_EQ(status.dump(),
            R"({"schemaVersion":1,"currentVersion":"0.1.0","latestVersion":"0.2.0","minimumSupportedVersion":"0.1.0",)"
            R"("updateAvailable":true,"updateRequired":true,"enforcementEnabled":false,"enforceAfter":"","reason":"",)"
            R"("manualDownloadUrl":""})");
  EXPECT_TRUE(t.state->update_required.load());
  get_desktop_update_policy(t.state->relay());
  EXPECT_FALSE(t.state->update_required.load());
  // Only discovery was done, with no sign-in, and the request carries no authorization header.
  EXPECT_FALSE(t.relay.requests_to("GET", kPolicy)[0].header("authorization"));
}

TEST(UpdatePolicy, FailuresLeaveTheFlagAlone) {
  Json missing = policy(false);
  missing.erase("update_available");
  // The positional array form is accepted as well; its last entry becomes manualDownloadUrl.
  Json as_array = Json::array({1, "0.1.0", "0.2.0", "0.1.0", true, false, false, "2026-02-01", "old", "https://d"});
  struct Case {
    const char* name;
    FakeReply answer;
    const char* text;  // prefix of the failure; nullptr: succeeds with updateRequired false
  };
  // Schema 2 is refused even when it says an update is required, so an unknown schema never raises
  // the flag.
  const Case cases[] = {
      {"schema 2", FakeReply::data(policy(false, 2)), "更新策略版本暂不支持，请从官网下载最新版 Orvane"},
      {"schema 2 even when required", FakeReply::data(policy(true, 2)),
       "更新策略版本暂不支持，请从官网下载最新版 Orvane"},
      {"missing member", FakeReply::data(missing), "配置格式错误："},
      {"service failure", FakeReply::failure(503, "维护中"), "维护中"},
      {"array form", FakeReply::data(as_array), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTestState t;
    t.discover_self();
    // The flag starts set, so each case shows whether the call kept it or cleared it.
    t.state->update_required.store(true);
    t.relay.on("GET", kPolicy, {c.answer});
    if (c.text) {
      EXPECT_TRUE(required_failure_of([&] { get_desktop_update_policy(t.state->relay()); }).starts_with(c.text));
      EXPECT_TRUE(t.state->update_required.load());
    } else {
      EXPECT_EQ(get_desktop_update_policy(t.state->relay())["manualDownloadUrl"], "https://d");
      EXPECT_FALSE(t.state->update_required.load());
    }
  }
}

}  // namespace
}  // namespace orvane
