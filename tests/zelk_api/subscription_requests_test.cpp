// Subscriptions against the fake relay: the two lists the dashboard reads and the reset-card write.
#include <regex>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/relay_test_state.h"
#include "zelk_api/subscription_records.h"

namespace orvane {
namespace {

using testing::FakeReply;

TEST(SubscriptionRequests, ListsAndProgress) {
  testing::RelayTestState t;
  t.sign_in();
  t.relay.on("GET", "/api/v1/subscriptions/active", {FakeReply::data(Json::array({{{"id", 4}, {"group_id", 2}, {"status", "active"}}}))});
  t.relay.on("GET", "/api/v1/subscriptions/progress",
             {FakeReply::data(Json::array({{{"id", 4}, {"weekly", {{"used", 1}, {"percentage", 50}}}}}))});
  // Each list is a bare JSON array answered by its own GET route; the weekly percentage comes back
  // as a double.
  const auto subs = fetch_active_subscriptions(t.state->relay());
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].group_id, 2);
  const auto progress = fetch_subscription_progress(t.state->relay());
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].progress.weekly->percentage, 50.0);
}

TEST(SubscriptionRequests, ResetCardWrite) {
  testing::RelayTestState t;
  t.sign_in();
  const std::string path = "/api/v1/subscriptions/42/use-reset-card";
  // Replies are consumed in order, so the 503 forces one retry before success.
  t.relay.on("POST", path, {FakeReply::failure(503, "busy"), FakeReply::data({{"id", 42}, {"group_id", 2}, {"status", "active"}})});
  EXPECT_EQ(spend_subscription_reset_card(t.state->relay(), 42).id, 42);
  const auto writes = t.relay.requests_to("POST", path);
  ASSERT_EQ(writes.size(), 2u);
  ASSERT_TRUE(writes[0].header("idempotency-key"));
  // Both attempts carry one idempotency key: a fixed prefix followed by 36 hex-digit-or-dash
  // characters.
  EXPECT_TRUE(std::regex_match(*writes[0].header("idempotency-key"), std::regex("zelk-desktop-reset-card-[0-9a-f-]{36}")));
  EXPECT_EQ(writes[1].header("idempotency-key"), writes[0].header("idempotency-key"));

  // A null body where a subscription object is expected is refused with the reader's type message
  // rather than returned as an empty record.
  t.relay.on("POST", path, {FakeReply::data(nullptr)});
  try {
    spend_subscription_reset_card(t.state->relay(), 42);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "配置格式错误：invalid type, expected struct RemoteSubscription");
  }
  t.relay.clear_requests();
  // Id 0 is refused before any request is sent, which the cleared request log confirms.
  EXPECT_THROW(spend_subscription_reset_card(t.state->relay(), 0), AppError);
  EXPECT_TRUE(t.relay.requests().empty());
}

}  // namespace
}  // namespace orvane
