// Reading the relay service's records: object and array forms, alternate spellings, duplicates,
// missing and mistyped members, integer ranges and defaults, and the front-end form written back.
#include <functional>

#include <gtest/gtest.h>

#include "app/commands/dashboard_json.h"
#include "base/app_error.h"
#include "zelk_api/announcements.h"
#include "zelk_api/payment_checkout.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/subscription_records.h"
#include "zelk_api/usage_records.h"

namespace orvane {
namespace {

// Reads the group list and writes each group back with to_json, so a case can compare one compact
// array; a decoding fault leaves read_remote_groups as an AppError and is compared by its text
// instead.
Json groups_json(const Json& data) {
  Json out = Json::array();
  for (const auto& g : read_remote_groups(data)) out.push_back(to_json(g));
  return out;
}

// Writes back only id, name, status, groupId and group, so the key member read from the data never
// shows up in an expected string. An absent group_id or group is written as an explicit null
// rather than left out.
Json key_json(const Json& data) {
  const RemoteApiKey key = read_remote_api_key(data);
  Json out = {{"id", key.id}, {"name", key.name}, {"status", key.status}};
  out["groupId"] = key.group_id ? Json(*key.group_id) : Json(nullptr);
  out["group"] = key.group ? to_json(*key.group) : Json(nullptr);
  return out;
}

// Keeps id, groupId, the reset card count and its batches, which is enough for the cases to see
// defaults: data with none of these members comes back with cards 0 and batches [].
Json subscriptions_json(const Json& data) {
  Json out = Json::array();
  for (const auto& s : read_remote_subscriptions(data)) {
    Json batches = Json::array();
    for (const auto& b : s.reset_card_batches) batches.push_back(to_json(b));
    out.push_back({{"id", s.id}, {"groupId", s.group_id}, {"cards", s.reset_card_count}, {"batches", batches}});
  }
  return out;
}

// An absent window becomes JSON null, so the compared text shows "daily":null instead of losing
// the member.
Json window_or_null(const std::optional<SubscriptionWindow>& w) {
  return w ? to_json(*w) : Json(nullptr);
}

// "nested" is true only when the entry came in the form that carries a subscription object beside
// its progress. The id is always taken from progress.subscription_id, so the flat and nested forms
// can be compared in the same way.
Json progress_json(const Json& data) {
  Json out = Json::array();
  for (const auto& e : read_subscription_progress_list(data)) {
    Json item = {{"nested", e.subscription.has_value()}, {"id", e.progress.subscription_id}};
    item["daily"] = window_or_null(e.progress.daily);
    item["days"] = e.progress.days_remaining ? Json(*e.progress.days_remaining) : Json(nullptr);
    out.push_back(item);
  }
  return out;
}

// One table row: read turns the parsed data into result JSON or throws. The loop compares either
// the dumped result or the error's display text with expected.
struct RecordCase {
  const char* name;
  std::function<Json(const Json&)> read;
  const char* data;
  const char* expected;  // compact JSON of the result, or the error's display text
};

// A group in object form with no description. It is reused as the single item of a group list, as
// the nested group of a key, and, on its own, as the wrong JSON type for the group list.
constexpr const char* kGroup = R"({"id":1,"name":"g","platform":"openai","subscription_type":"monthly","status":"active"})";

TEST(RelayRecords, DecodingTable) {
  // The group reader wants a sequence, so the lone group is wrapped in brackets here.
  const std::string group_list = std::string("[") + kGroup + "]";
  // Carries "extra":true and the key member, so the nested-group case also shows that unknown
  // members are ignored and that key is read but not written back.
  const std::string key_with_group =
      std::string(R"({"id":9,"key":"sk-x","name":"k","group_id":1,"status":"active","extra":true,"group":)") + kGroup + "}";
  // The array form is read positionally as id, name, platform, subscription type, status,
  // description: [2,"h","anthropic","daily","active","d"] gives description "d". Two elements fail
  // against the expected six, while seven are reported as too many. 9.5 is a type fault, but
  // 9223372036854775808 (i64 max plus one) is a value fault. A fault inside the nested group names
  // `status`, not `group`. Even 3.0 counts as a fraction, and it makes every progress shape fail.
  // Integral total_cost 1 comes back as 1.0.
  const RecordCase cases[] = {
      {"group object, optional description written as null", groups_json, group_list.c_str(),
       R"([{"id":1,"name":"g","description":null,"platform":"openai","subscriptionType":"monthly","status":"active"}])"},
      {"group array form", groups_json, R"([[2,"h","anthropic","daily","active","d"]])",
       R"([{"id":2,"name":"h","description":"d","platform":"anthropic","subscriptionType":"daily","status":"active"}])"},
      {"array form too short", groups_json, R"([[2,"h"]])",
       "配置格式错误：invalid length 2, expected struct RemoteGroup with 6 elements"},
      {"array form too long", groups_json, R"([[2,"h","a","d","s",null,7]])",
       "配置格式错误：invalid length 7, expected fewer elements in array"},
      {"group list must be an array", groups_json, kGroup, "配置格式错误：invalid type, expected a sequence"},
      {"key with nested group, unknown member ignored", key_json, key_with_group.c_str(),
       R"({"id":9,"name":"k","status":"active","groupId":1,"group":{"id":1,"name":"g","description":null,"platform":"openai","subscriptionType":"monthly","status":"active"}})"},
      {"key without optional members", key_json, R"({"id":9,"key":"sk","name":"k","status":"s","group":null})",
       R"({"id":9,"name":"k","status":"s","groupId":null,"group":null})"},
      {"key missing required member", key_json, R"({"id":9,"key":"sk","name":"k"})",
       "配置格式错误：missing field `status`"},
      {"required member null", key_json, R"({"id":9,"key":null,"name":"k","status":"s"})",
       "配置格式错误：invalid type, expected a string at field `key`"},
      {"fraction where an integer belongs", key_json, R"({"id":9.5,"key":"sk","name":"k","status":"s"})",
       "配置格式错误：invalid type, expected i64 at field `id`"},
      {"integer above the signed range", key_json, R"({"id":9223372036854775808,"key":"sk","name":"k","status":"s"})",
       "配置格式错误：invalid value, expected i64 at field `id`"},
      {"a key where an integer belongs is named by its field, never quoted", key_json,
       R"({"id":"sk-live-0123456789","key":"sk","name":"k","status":"s"})",
       "配置格式错误：invalid type, expected i64 at field `id`"},
      {"a nested record's fault names the innermost field", key_json,
       R"({"id":9,"key":"sk","name":"k","status":"s","group":{"id":1,"name":"g","platform":"openai","subscription_type":"monthly","status":7}})",
       "配置格式错误：invalid type, expected a string at field `status`"},
      {"key data of another JSON type", key_json, R"("sk")", "配置格式错误：invalid type, expected struct RemoteApiKey"},
      {"subscription defaults", subscriptions_json, R"([{"id":1,"group_id":2,"status":"active"}])",
       R"([{"id":1,"groupId":2,"cards":0,"batches":[]}])"},
      {"defaulted member does not accept null", subscriptions_json,
       R"([{"id":1,"group_id":2,"status":"active","reset_card_count":null}])",
       "配置格式错误：invalid type, expected i64 at field `reset_card_count`"},
      {"batch with the snake-case spelling", subscriptions_json,
       R"([{"id":1,"group_id":2,"status":"a","reset_card_count":3,"reset_card_batches":[{"remaining":3,"expires_at":"2026-02-01"}]}])",
       R"([{"id":1,"groupId":2,"cards":3,"batches":[{"remaining":3,"expiresAt":"2026-02-01"}]}])"},
      {"two spellings of one member", subscriptions_json,
       R"([{"id":1,"group_id":2,"status":"a","reset_card_batches":[{"remaining":3,"expiresAt":"x","expires_at":"y"}]}])",
       "配置格式错误：duplicate field `expiresAt`"},
      {"batch without remaining fails the list", subscriptions_json,
       R"([{"id":1,"group_id":2,"status":"a","reset_card_batches":[{"expiresAt":"x"}]}])",
       "配置格式错误：missing field `remaining`"},
      {"window aliases", progress_json,
       R"([{"id":7,"daily":{"used_usd":1,"limit_usd":null,"percentage":12.5,"resets_in_seconds":3600},"expires_in_days":3}])",
       R"([{"nested":false,"id":7,"daily":{"used":1.0,"limit":null,"percentage":12.5,"resetInSeconds":3600},"days":3}])"},
      {"progress with null window", progress_json, R"([{"subscription_id":7,"daily":null}])",
       R"([{"nested":false,"id":7,"daily":null,"days":null}])"},
      {"nested progress", progress_json,
       R"([{"subscription":{"id":4,"group_id":2,"status":"a"},"progress":{"subscription_id":4}}])",
       R"([{"nested":true,"id":4,"daily":null,"days":null}])"},
      {"fraction in days fails every shape", progress_json, R"([{"id":7,"days_remaining":3.0}])",
       "配置格式错误：data did not match any variant of untagged enum RemoteSubscriptionProgressEnvelope"},
      {"window with both spellings fails", progress_json,
       R"([{"id":7,"daily":{"used":1,"used_usd":1,"percentage":1}}])",
       "配置格式错误：data did not match any variant of untagged enum RemoteSubscriptionProgressEnvelope"},
      {"unknown member only", progress_json, R"([{"x":1}])",
       "配置格式错误：data did not match any variant of untagged enum RemoteSubscriptionProgressEnvelope"},
      {"usage stats", read_usage_stats,
       R"({"total_requests":1,"total_input_tokens":2,"total_output_tokens":3,"total_cache_tokens":4,"total_cache_creation_tokens":5,"total_cache_read_tokens":6,"total_tokens":7,"total_cost":1,"total_actual_cost":0.5,"average_duration_ms":12})",
       R"({"totalRequests":1,"totalInputTokens":2,"totalOutputTokens":3,"totalCacheTokens":4,"totalCacheCreationTokens":5,"totalCacheReadTokens":6,"totalTokens":7,"totalCost":1.0,"totalActualCost":0.5,"averageDurationMs":12.0})"},
      {"announcement with optional times", read_user_announcements,
       R"([{"id":3,"title":"<b>t</b>","content":"c","notify_mode":"popup","read_at":null,"created_at":"a","updated_at":"b"}])",
       R"([{"id":3,"title":"<b>t</b>","content":"c","notifyMode":"popup","startsAt":null,"endsAt":null,"readAt":null,"createdAt":"a","updatedAt":"b"}])"},
      {"announcement without updated_at", read_user_announcements,
       R"([{"id":3,"title":"t","content":"c","notify_mode":"popup","created_at":"a"}])",
       "配置格式错误：missing field `updated_at`"},
      {"error detail only as an object", read_usage_error_detail, R"([1])",
       "配置格式错误：invalid type, expected struct UsageErrorDetail"},
  };
  // Each row starts from freshly parsed data. An AppError of any kind other than Json fails the
  // row, and any other exception type escapes and fails the whole test.
  for (const RecordCase& c : cases) {
    // Labels any failed expectation with the row's name, because every row runs inside this one
    // test.
    SCOPED_TRACE(c.name);
    std::string got;
    try {
      // dump() with no indent gives compact text, so each expected string has to match the member
      // order that the reader writes as well as the values.
      got = c.read(Json::parse(c.data)).dump();
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Json);
      got = e.display();
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Builds a complete usage record with snake-case members. Overrides replace or add members first,
// then every name in drop is erased, so a name that is both overridden and dropped ends up absent.
Json usage_record(Json overrides = Json::object(), const std::vector<std::string>& drop = {}) {
  Json r = {{"id", 1},          {"user_id", 2},          {"api_key_id", 3},          {"request_id", "r"},
            {"model", "m"},      {"input_tokens", 10},    {"output_tokens", 20},      {"cache_creation_tokens", 0},
            {"cache_read_tokens", 0}, {"input_cost", 0.1}, {"output_cost", 0.2},      {"cache_creation_cost", 0},
            {"cache_read_cost", 0}, {"total_cost", 0.3},   {"actual_cost", 0.3},       {"rate_multiplier", 1},
            {"billing_type", -1}, {"request_type", "sync"}, {"stream", false},        {"created_at", "t"}};
  for (auto it = overrides.begin(); it != overrides.end(); ++it) r[it.key()] = it.value();
  for (const auto& key : drop) r.erase(key);
  return r;
}

// Wraps one record in a page claiming total 1, page 1, page_size 20 and pages 1.
Json usage_page_of(const Json& record) {
  return {{"items", Json::array({record})}, {"total", 1}, {"page", 1}, {"page_size", 20}, {"pages", 1}};
}

TEST(RelayRecords, UsageRecordDefaultsOrderAndFaults) {
  // image_size_breakdown is given with b before a, and the check on imageSizeBreakdown below
  // expects a before b. The api_key object goes in with id and name and is expected back unchanged
  // as apiKey.
  const Json page = read_usage_page(usage_page_of(usage_record(
      {{"image_size_breakdown", {{"b", 2}, {"a", 1}}}, {"api_key", {{"id", 3}, {"name", "k"}}}})));
  ASSERT_EQ(page["items"].size(), 1u);
  const Json& r = page["items"][0];
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The front-end record has 50 members whatever the input, because members absent from the data
  // are still written with their defaults. Position 16 and the last position (group) pin down the
  // output order.
  ASSERT_EQ(keys.size(), 50u);
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys[16], "cacheCreation5mTokens");
  EXPECT_EQ(keys.back(), "group");
  // Members absent from usage_record come back as integer 0, false, a floating 0.0 for
  // imageInputCost (dumped as "0.0"), and null for durationMs.
  EXPECT_EQ(r["cacheCreation5mTokens"], 0);
  EXPECT_EQ(r["longContextBillingApplied"], false);
  EXPECT_EQ(r["imageInputCost"].dump(), "0.0");
  EXPECT_TRUE(r["durationMs"].is_null());
  EXPECT_EQ(r["imageSizeBreakdown"].dump(), R"({"a":1,"b":2})");
  EXPECT_EQ(r["apiKey"].dump(), R"({"id":3,"name":"k"})");
  EXPECT_EQ(page["pageSize"], 20);

  // Gives the AppError's display text, or "read" when the page decodes, so a missing failure shows
  // up as a plain mismatch. Any other exception type escapes the lambda.
  const auto failure = [](const Json& data) {
    try {
      read_usage_page(data);
    } catch (const AppError& e) {
      return e.display();
    }
    return std::string("read");
  };
  EXPECT_EQ(failure(usage_page_of(usage_record({}, {"stream"}))), "配置格式错误：missing field `stream`");
  // 128 is one above the i8 maximum of 127, so the value is well-typed but out of range and is
  // reported as a value fault.
  EXPECT_EQ(failure(usage_page_of(usage_record({{"billing_type", 128}}))),
            "配置格式错误：invalid value, expected i8 at field `billing_type`");
  Json negative_page = usage_page_of(usage_record());
  // -1 is below the u32 range for page, which again gives a value fault rather than a type fault.
  negative_page["page"] = -1;
  EXPECT_EQ(failure(negative_page), "配置格式错误：invalid value, expected u32 at field `page`");
}

TEST(RelayRecords, UsageErrorDetailAndPage) {
  Json detail = {{"id", 5},           {"created_at", "t"},    {"model", "m"},      {"inbound_endpoint", "/v1"},
                 {"status_code", 502}, {"category", "upstream"}, {"platform", "openai"}, {"message", "bad"},
                 {"key_name", "k"},   {"key_deleted", false}, {"request_type", 2}, {"error_body", "{}"}};
  const Json read = read_usage_error_detail(detail);
  // Absent optional members (clientIp, groupName, userAgent, upstreamStatusCode) come back as
  // null. stream, also absent from the data, comes back as false.
  EXPECT_EQ(read.dump(),
            R"({"id":5,"createdAt":"t","model":"m","inboundEndpoint":"/v1","statusCode":502,"category":"upstream","platform":"openai","message":"bad","keyName":"k","keyDeleted":false,"clientIp":null,"groupName":null,"requestType":2,"stream":false,"userAgent":null,"errorBody":"{}","upstreamStatusCode":null})");
  // The detail's own members are judged before those of the record beside them.
  detail.erase("error_body");
  // On its own, a text id would be a type fault at `id`. The expected message below names the
  // missing error_body instead.
  detail["id"] = "x";
  try {
    read_usage_error_detail(detail);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "配置格式错误：missing field `error_body`");
  }

  const Json page = read_usage_error_page({{"items", Json::array()}, {"total", 0}, {"page", 2}, {"page_size", 10}, {"pages", 0}});
  // enabled and disabledReason do not appear in the data but are written as true and null.
  // page_size comes back as pageSize.
  EXPECT_EQ(page.dump(), R"({"enabled":true,"disabledReason":null,"items":[],"total":0,"page":2,"pageSize":10,"pages":0})");
}

// Checks the defaults written for absent members: empty texts, an empty features list, null for
// the limits and originalPrice, and rateMultiplier 1.0. Integral amounts such as price 30 come
// back as floats (30.0), while validityDays stays an integer.
TEST(RelayRecords, PaymentCheckoutDefaults) {
  const Json data = Json::parse(R"({
    "methods":[{"payment_type":"alipay","currency":"CNY","fee_rate":0,"daily_limit":1000,"single_min":1,"single_max":500}],
    "global_min":1,"global_max":1000,
    "plans":[{"id":1,"group_id":2,"name":"Pro","price":30,"validity_days":30,"validity_unit":"day"}],
    "balance_disabled":false,"balance_recharge_multiplier":1,"subscription_usd_to_cny_rate":7.2,"recharge_fee_rate":0})");
  EXPECT_EQ(read_payment_checkout_info(data).dump(),
            R"({"methods":[{"paymentType":"alipay","displayName":"","currency":"CNY","feeRate":0.0,"dailyLimit":1000.0,"singleMin":1.0,"singleMax":500.0}],)"
            R"("globalMin":1.0,"globalMax":1000.0,)"
            R"("plans":[{"id":1,"groupId":2,"groupPlatform":"","groupName":"","name":"Pro","description":"","price":30.0,"originalPrice":null,"currency":"","validityDays":30,"validityUnit":"day","features":[],"dailyLimitUsd":null,"weeklyLimitUsd":null,"monthlyLimitUsd":null,"rateMultiplier":1.0}],)"
            R"("balanceDisabled":false,"balanceRechargeMultiplier":1.0,"subscriptionUsdToCnyRate":7.2,"rechargeFeeRate":0.0,"helpText":"","helpImageUrl":""})");
  // Each copy drops one required member: one at the top level, one inside the first method. This
  // shows that a fault at either depth is reported by the member's own name.
  Json without_max = data;
  without_max.erase("global_max");
  Json method_without_max = data;
  method_without_max["methods"][0].erase("single_max");
  // ADD_FAILURE fires only when the broken data decodes, and it names the fault that was expected.
  for (const auto& [broken, text] : {std::pair{without_max, "配置格式错误：missing field `global_max`"},
                                     std::pair{method_without_max, "配置格式错误：missing field `single_max`"}}) {
    try {
      read_payment_checkout_info(broken);
      ADD_FAILURE() << "read " << text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), text);
    }
  }
}

}  // namespace
}  // namespace orvane
