/*
 * Tests how active subscriptions become a plan label and how per-subscription progress is merged
 * onto the listed subscriptions. The helpers build plain subscriptions and progress envelopes, and
 * each test checks the ordering, filtering and fallbacks in the results. An absent group name
 * makes a subscription carry no group at all, which exercises the "Group <id>" fallback.
 */
#include "dashboard/subscription_summary.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A subscription gets a group only when a name is passed, so std::nullopt means the subscription
// has no group object at all, not a group with an empty name.
RemoteSubscription subscription(int64_t id, int64_t group_id, std::optional<std::string> group_name,
                                std::string status = "active") {
  RemoteSubscription s;
  s.id = id;
  s.group_id = group_id;
  s.status = std::move(status);
  if (group_name) s.group = RemoteGroup{group_id, *group_name, "openai", "standard", "active", std::nullopt};
  return s;
}

RemoteSubscriptionProgressEnvelope flat(int64_t subscription_id, std::optional<std::string> group_name = std::nullopt) {
  RemoteSubscriptionProgressEnvelope e;
  e.progress.subscription_id = subscription_id;
  e.progress.group_name = std::move(group_name);
  // Tying days_remaining to the id shows which progress item ended up in which slot: flat(1) gives
  // 10, flat(2) gives 20.
  e.progress.days_remaining = subscription_id * 10;
  return e;
}

// Only active subscriptions count, and names are trimmed and deduplicated, so "B", " A " and "A"
// give "A · B" while the expired "Z" is dropped. A blank or missing name falls back to "Group
// <group_id>".
TEST(SubscriptionSummaryTest, PlanLabel) {
  EXPECT_EQ(subscription_plan_label({}), "无活跃订阅");
  EXPECT_EQ(subscription_plan_label({subscription(1, 1, "B"), subscription(2, 2, " A "), subscription(3, 3, "A"),
                                     subscription(4, 4, "Z", "expired")}),
            "A · B");
  EXPECT_EQ(subscription_plan_label({subscription(1, 12, "  "), subscription(2, 3, std::nullopt)}), "Group 12 · Group 3");
}

TEST(SubscriptionSummaryTest, ProgressMerging) {
  RemoteSubscriptionProgressEnvelope nested = flat(9);
  nested.subscription = subscription(9, 4, "Nested");
  RemoteSubscriptionProgressEnvelope nested_inactive = flat(10);
  nested_inactive.subscription = subscription(10, 4, "Gone", "expired");

  // Of the six progress items, flat(3) belongs to an expired listed subscription, flat(77) matches
  // nothing and nested_inactive carries an expired subscription, so all three are dropped, leaving
  // ids 1, 2 and 9.
  const std::vector<SubscriptionProgress> merged = merge_subscription_progress(
      {subscription(1, 1, "A"), subscription(2, 12, std::nullopt), subscription(3, 3, "C", "expired")},
      {nested, flat(2, "From progress"), flat(3), flat(77), flat(1), nested_inactive});

  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].subscription_id, 1);  // replaced in place by its progress
  EXPECT_EQ(merged[0].group_name, "A");
  EXPECT_EQ(merged[0].days_remaining, 10);
  EXPECT_EQ(merged[1].subscription_id, 2);
  // The listed subscription 2 has no group, so the name carried by its progress item is used.
  EXPECT_EQ(merged[1].group_name, "From progress");
  EXPECT_EQ(merged[2].subscription_id, 9);  // brought by the nested item, after the listed ones
  EXPECT_EQ(merged[2].group_name, "Nested");

  // Without any progress, the subscription still yields an entry, with the fallback group name and
  // no days_remaining.
  const std::vector<SubscriptionProgress> bare = merge_subscription_progress({subscription(5, 12, std::nullopt)}, {});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].group_name, "Group 12");
  EXPECT_FALSE(bare[0].days_remaining);
}

}  // namespace
}  // namespace orvane
