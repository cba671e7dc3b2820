// The page form of the dashboard's records, whole: every key in its place, an absent value as null
// (never left out), the stored text of a kind or state this program does not know passed on as read.
#include "app/commands/dashboard_json.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The full record sets every member, yet the expected text has no remoteApiKeyId key, so the
// serializer must drop that member. Comparing the whole dump() string pins key names, key order
// and value forms together, so any renamed, reordered or extra key fails here.
TEST(DashboardJson, ConnectionRecordWithEveryMemberAndWithNone) {
  ConnectionRecord full;
  full.id = "c1";
  full.name = "Work";
  full.provider = Provider::Claude;
  full.group_id = 4;
  full.group_name = "Claude A";
  full.group_platform = "anthropic";
  full.api_endpoint = "https://relay.example/antigravity";
  full.model = "sonnet";
  full.reasoning_effort = "high";
  full.state = ConnectionState::Active;
  full.official_account_detected = false;
  full.created_at = "2026-01-01T00:00:00+00:00";
  full.last_activated_at = "2026-01-02T00:00:00+00:00";
  full.remote_api_key_id = 99;  // never sent
  full.remote_key_ownership = RemoteKeyOwnership::Server;
  // kind is never set on this record, and the expected text shows "kind":"zelk", so that is the
  // default kind's serialized form.
  EXPECT_EQ(to_json(full).dump(),
            R"({"id":"c1","name":"Work","provider":"claude","kind":"zelk","groupId":4,"groupName":"Claude A",)"
            R"("groupPlatform":"anthropic","apiEndpoint":"https://relay.example/antigravity","model":"sonnet",)"
            R"("reasoningEffort":"high","state":"active","officialAccountDetected":false,)"
            R"("createdAt":"2026-01-01T00:00:00+00:00","lastActivatedAt":"2026-01-02T00:00:00+00:00",)"
            R"("remoteKeyOwnership":"server"})");

  // A record left mostly at its defaults. The expected text shows provider defaulting to codex and
  // ownership to desktop. Optional members come out as null and plain strings as "".
  ConnectionRecord bare;
  bare.id = "c2";
  // With kind Unknown, the stored unknown_kind text is written as the kind value ("imported"), not
  // a placeholder.
  bare.kind = ConnectionKind::Unknown;
  bare.unknown_kind = "imported";
  // The state works the same way: Unknown plus unknown_state emits "paused" exactly as stored.
  bare.state = ConnectionState::Unknown;
  bare.unknown_state = "paused";
  EXPECT_EQ(to_json(bare).dump(),
            R"({"id":"c2","name":"","provider":"codex","kind":"imported","groupId":null,"groupName":"",)"
            R"("groupPlatform":null,"apiEndpoint":"","model":null,"reasoningEffort":null,"state":"paused",)"
            R"("officialAccountDetected":null,"createdAt":"","lastActivatedAt":null,"remoteKeyOwnership":"desktop"})");
}

// The members are positional: used, limit, percentage, resetInSeconds, in the order the output
// shows them. weekly's missing limit and reset become null, and the never-set monthly window and
// expiry become null rather than being left out.
TEST(DashboardJson, SubscriptionProgressWithWindowsAndCards) {
  SubscriptionProgress progress;
  progress.subscription_id = 5;
  progress.group_id = 2;
  progress.group_name = "Codex B";
  progress.daily = SubscriptionWindow{1.5, 10.0, 15.0, 3600};
  progress.weekly = SubscriptionWindow{2.0, std::nullopt, 0.0, std::nullopt};
  progress.days_remaining = 3;
  progress.reset_card_count = 2;
  // Each batch is a (remaining, expiresAt) pair, written as an object in insertion order.
  progress.reset_card_batches = {{1, "2026-03-01T00:00:00+00:00"}, {1, "2026-04-01T00:00:00+00:00"}};
  EXPECT_EQ(to_json(progress).dump(),
            R"({"subscriptionId":5,"groupId":2,"groupName":"Codex B",)"
            R"("daily":{"used":1.5,"limit":10.0,"percentage":15.0,"resetInSeconds":3600},)"
            R"("weekly":{"used":2.0,"limit":null,"percentage":0.0,"resetInSeconds":null},"monthly":null,)"
            R"("expiresAt":null,"daysRemaining":3,"resetCardCount":2,"resetCardBatches":[)"
            R"({"remaining":1,"expiresAt":"2026-03-01T00:00:00+00:00"},{"remaining":1,"expiresAt":"2026-04-01T00:00:00+00:00"}]})");
}

// Empty lists (groups, connections, subscriptions, backups, providerStatuses) still appear as [],
// each in its fixed place among the keys.
TEST(DashboardJson, SnapshotListsItsSmallerRecordsInOrder) {
  DashboardSnapshot snapshot;
  snapshot.account = {7, "ada", "ada@example.com", 12.5, 0.5, "Codex Group"};
  // A server connection has only seven fields: id, name, provider, groupId, groupName,
  // groupPlatform and apiEndpoint, with no kind, state or timestamps.
  snapshot.server_connections.push_back(
      {"server:31:codex", "Spare", Provider::Codex, 1, "Codex A", "openai", "https://relay.example"});
  snapshot.data_issues.push_back({"api_keys", "维护中"});
  snapshot.connection_reconciliations.push_back({"c1", "name_changed", "名称已同步"});
  snapshot.unread_announcement_count = 1;
  snapshot.server_url = "https://relay.example";
  EXPECT_EQ(to_json(snapshot).dump(),
            R"({"account":{"id":7,"username":"ada","email":"ada@example.com","balance":12.5,"frozenBalance":0.5,)"
            R"("planLabel":"Codex Group"},"groups":[],"connections":[],"serverConnections":[{"id":"server:31:codex",)"
            R"("name":"Spare","provider":"codex","groupId":1,"groupName":"Codex A","groupPlatform":"openai",)"
            R"("apiEndpoint":"https://relay.example"}],"subscriptions":[],"backups":[],"providerStatuses":[],)"
            R"("dataIssues":[{"area":"api_keys","message":"维护中"}],"connectionReconciliations":[{"connectionId":"c1",)"
            R"("status":"name_changed","message":"名称已同步"}],"unreadAnnouncementCount":1,)"
            R"("serverUrl":"https://relay.example"})");
}

}  // namespace
}  // namespace orvane
