/*
 * Describes the relay's usage answers as Shapes that map each snake_case member to the camelCase
 * key the page reads, then decodes pages, statistics and failed-request records through the relay
 * decoders. Required members must be present. Optional members may be missing, and defaulted
 * members take the value given next to them. Record and page shapes are function-local statics,
 * and the page shapes keep pointers to them. The failed-request page always carries "enabled" and
 * "disabledReason", whether it came from the service or was built from a refusal body.
 */
#include "zelk_api/usage_records.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "zelk_api/relay_records.h"

namespace orvane {

using json_record::Field;
using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

// Short names keep the long field lists of the record shapes readable.
constexpr Presence kReq = Presence::Required;
constexpr Presence kOpt = Presence::Optional;
constexpr Presence kDef = Presence::Defaulted;

const Shape& api_key_summary_shape() {
  static const Shape shape{"UsageApiKeySummary", {{{"id"}, "id", Kind::I64}, {{"name"}, "name", Kind::Text}}};
  return shape;
}

const Shape& group_summary_shape() {
  static const Shape shape{"UsageGroupSummary",
                           {{{"id"}, "id", Kind::I64}, {{"name"}, "name", Kind::Text}, {{"platform"}, "platform", Kind::Text}}};
  return shape;
}

// Holds one usage record. The embedded api_key and group members are read with the two summary
// shapes when present.
const Shape& usage_record_shape() {
  static const Shape shape{
      "UsageRecord",
      {
          {{"id"}, "id", Kind::I64, kReq},
          {{"user_id"}, "userId", Kind::I64, kReq},
          {{"api_key_id"}, "apiKeyId", Kind::I64, kReq},
          {{"account_id"}, "accountId", Kind::I64, kOpt},
          {{"request_id"}, "requestId", Kind::Text, kReq},
          {{"model"}, "model", Kind::Text, kReq},
          {{"service_tier"}, "serviceTier", Kind::Text, kOpt},
          {{"reasoning_effort"}, "reasoningEffort", Kind::Text, kOpt},
          {{"inbound_endpoint"}, "inboundEndpoint", Kind::Text, kOpt},
          {{"upstream_endpoint"}, "upstreamEndpoint", Kind::Text, kOpt},
          {{"group_id"}, "groupId", Kind::I64, kOpt},
          {{"subscription_id"}, "subscriptionId", Kind::I64, kOpt},
          {{"input_tokens"}, "inputTokens", Kind::I64, kReq},
          {{"output_tokens"}, "outputTokens", Kind::I64, kReq},
          {{"cache_creation_tokens"}, "cacheCreationTokens", Kind::I64, kReq},
          {{"cache_read_tokens"}, "cacheReadTokens", Kind::I64, kReq},
          {{"cache_creation_5m_tokens"}, "cacheCreation5mTokens", Kind::I64, kDef, 0},
          {{"cache_creation_1h_tokens"}, "cacheCreation1hTokens", Kind::I64, kDef, 0},
          {{"input_cost"}, "inputCost", Kind::F64, kReq},
          {{"output_cost"}, "outputCost", Kind::F64, kReq},
          {{"cache_creation_cost"}, "cacheCreationCost", Kind::F64, kReq},
          {{"cache_read_cost"}, "cacheReadCost", Kind::F64, kReq},
          {{"total_cost"}, "totalCost", Kind::F64, kReq},
          {{"actual_cost"}, "actualCost", Kind::F64, kReq},
          {{"rate_multiplier"}, "rateMultiplier", Kind::F64, kReq},
          {{"long_context_billing_applied"}, "longContextBillingApplied", Kind::Bool, kDef, false},
          {{"billing_type"}, "billingType", Kind::I8, kReq},
          {{"request_type"}, "requestType", Kind::Text, kReq},
          {{"stream"}, "stream", Kind::Bool, kReq},
          {{"openai_ws_mode"}, "openaiWsMode", Kind::Bool, kDef, false},
          {{"duration_ms"}, "durationMs", Kind::I64, kOpt},
          {{"first_token_ms"}, "firstTokenMs", Kind::I64, kOpt},
          {{"image_count"}, "imageCount", Kind::I64, kDef, 0},
          {{"image_size"}, "imageSize", Kind::Text, kOpt},
          {{"image_input_size"}, "imageInputSize", Kind::Text, kOpt},
          {{"image_output_size"}, "imageOutputSize", Kind::Text, kOpt},
          {{"image_input_tokens"}, "imageInputTokens", Kind::I64, kDef, 0},
          {{"image_input_cost"}, "imageInputCost", Kind::F64, kDef, 0.0},
          {{"image_output_tokens"}, "imageOutputTokens", Kind::I64, kDef, 0},
          {{"image_output_cost"}, "imageOutputCost", Kind::F64, kDef, 0.0},
          {{"image_size_source"}, "imageSizeSource", Kind::Text, kOpt},
          {{"image_size_breakdown"}, "imageSizeBreakdown", Kind::IntMap, kOpt},
          {{"media_type"}, "mediaType", Kind::Text, kOpt},
          {{"user_agent"}, "userAgent", Kind::Text, kOpt},
          {{"ip_address"}, "ipAddress", Kind::Text, kOpt},
          {{"cache_ttl_overridden"}, "cacheTtlOverridden", Kind::Bool, kDef, false},
          {{"billing_mode"}, "billingMode", Kind::Text, kOpt},
          {{"created_at"}, "createdAt", Kind::Text, kReq},
          {{"api_key"}, "apiKey", Kind::Record, kOpt, nullptr, &api_key_summary_shape()},
          {{"group"}, "group", Kind::Record, kOpt, nullptr, &group_summary_shape()},
      }};
  return shape;
}

// The fifteen members of a failed request; the detail adds two more at the same level.
std::vector<Field> usage_error_fields() {
  // Built as a list so the failed-request record shape can be made from it.
  return {
      {{"id"}, "id", Kind::I64, kReq},
      {{"created_at"}, "createdAt", Kind::Text, kReq},
      {{"model"}, "model", Kind::Text, kReq},
      {{"inbound_endpoint"}, "inboundEndpoint", Kind::Text, kReq},
      {{"status_code"}, "statusCode", Kind::U16, kReq},
      {{"category"}, "category", Kind::Text, kReq},
      {{"platform"}, "platform", Kind::Text, kReq},
      {{"message"}, "message", Kind::Text, kReq},
      {{"key_name"}, "keyName", Kind::Text, kReq},
      {{"key_deleted"}, "keyDeleted", Kind::Bool, kReq},
      {{"client_ip"}, "clientIp", Kind::Text, kOpt},
      {{"group_name"}, "groupName", Kind::Text, kOpt},
      {{"request_type"}, "requestType", Kind::I16, kOpt},
      {{"stream"}, "stream", Kind::Bool, kDef, false},
      {{"user_agent"}, "userAgent", Kind::Text, kOpt},
  };
}

const Shape& usage_error_record_shape() {
  static const Shape shape{"UsageErrorRecord", usage_error_fields()};
  return shape;
}

// The items shape is kept by address, so it must outlive the page shape. Both callers pass
// function-local statics.
std::vector<Field> page_fields(const Shape& item) {
  return {
      {{"items"}, "items", Kind::RecordList, kReq, nullptr, &item},
      {{"total"}, "total", Kind::I64, kReq},
      {{"page"}, "page", Kind::U32, kReq},
      {{"page_size"}, "pageSize", Kind::U32, kReq},
      {{"pages"}, "pages", Kind::U32, kReq},
  };
}

}  // namespace

const Shape& usage_page_shape() {
  static const Shape shape{"UsagePage", page_fields(usage_record_shape())};
  return shape;
}

// Every statistics member is required, so a missing total fails the whole answer.
const Shape& usage_stats_shape() {
  static const Shape shape{"UsageStats",
                           {
                               {{"total_requests"}, "totalRequests", Kind::I64},
                               {{"total_input_tokens"}, "totalInputTokens", Kind::I64},
                               {{"total_output_tokens"}, "totalOutputTokens", Kind::I64},
                               {{"total_cache_tokens"}, "totalCacheTokens", Kind::I64},
                               {{"total_cache_creation_tokens"}, "totalCacheCreationTokens", Kind::I64},
                               {{"total_cache_read_tokens"}, "totalCacheReadTokens", Kind::I64},
                               {{"total_tokens"}, "totalTokens", Kind::I64},
                               {{"total_cost"}, "totalCost", Kind::F64},
                               {{"total_actual_cost"}, "totalActualCost", Kind::F64},
                               {{"average_duration_ms"}, "averageDurationMs", Kind::F64},
                           }};
  return shape;
}

const Shape& usage_error_page_shape() {
  static const Shape shape{"RemoteUsageErrorPage", page_fields(usage_error_record_shape())};
  return shape;
}

namespace {

// The detail's own two members. The record's fifteen members sit beside them at the top level and
// are read after them from the same object, so a fault of the detail's own members is the one
// reported first.
const Shape& usage_error_detail_own_shape() {
  // Used only by read_usage_error_detail, together with the record shape on the same data.
  static const Shape shape{"UsageErrorDetail",
                           {
                               {{"error_body"}, "errorBody", Kind::Text, kReq},
                               {{"upstream_status_code"}, "upstreamStatusCode", Kind::U16, kOpt},
                           },
                           false};
  return shape;
}

}  // namespace

Json read_usage_page(const Json& data) { return decode_relay_record(data, usage_page_shape()); }
Json read_usage_stats(const Json& data) { return decode_relay_record(data, usage_stats_shape()); }
// The same data is decoded twice. The detail's own two members are read first, so their faults are
// reported before any fault in the fifteen record members.
Json read_usage_error_detail(const Json& data) {
  const Json own = decode_relay_record(data, usage_error_detail_own_shape());
  Json detail = decode_relay_record(data, usage_error_record_shape());
  // Copies the two detail members into the record's fifteen, giving seventeen members. None of the
  // keys overlap, so nothing is overwritten.
  for (auto it = own.begin(); it != own.end(); ++it) detail[it.key()] = it.value();
  return detail;
}

Json read_usage_error_page(const Json& data) {
  Json page = decode_relay_record(data, usage_error_page_shape());
  Json out = Json::object();
  // A page the service served is marked enabled with no reason. This is the same layout
  // disabled_usage_error_page builds.
  out["enabled"] = true;
  out["disabledReason"] = nullptr;
  // The page is a local, so its values are moved rather than copied.
  for (auto it = page.begin(); it != page.end(); ++it) out[it.key()] = std::move(it.value());
  return out;
}

// A body that fails to parse, or is not an object, keeps the default reason.
Json disabled_usage_error_page(const std::string& body, uint32_t page, uint32_t page_size) {
  std::string reason = "服务器未开放错误请求查看";
  const Json parsed = try_parse_json(body).value_or(Json());
  if (parsed.is_object()) {
    const auto message = parsed.find("message");
    const auto detail = parsed.find("detail");
    const Json* text = nullptr;
    // A string "message" is preferred. "detail" is used only when "message" is missing or not a
    // string.
    if (message != parsed.end() && message->is_string()) {
      text = &*message;
    } else if (detail != parsed.end() && detail->is_string()) {
      text = &*detail;
    }
    // An empty message does not fall back to the detail: it gives the default sentence.
    if (text != nullptr && !trim_white_space(text->get_ref<const std::string&>()).empty()) {
      reason = text->get<std::string>();
    }
  }
  Json out = Json::object();
  out["enabled"] = false;
  out["disabledReason"] = reason;
  out["items"] = Json::array();
  // The disabled page reports one page with no items and echoes the page and page size it was
  // asked for.
  out["total"] = 0;
  out["page"] = page;
  out["pageSize"] = page_size;
  out["pages"] = 1;
  return out;
}

}  // namespace orvane
