/*
 * Reads the relay service's API key and group records into plain structs and runs the key
 * operations over the signed-in request layer. Each reader first passes the data through
 * decode_relay_record or decode_relay_list with one of the static shapes below, and the field
 * extraction after it relies on the kinds that shape declares. Listing walks the paged key
 * endpoint through collect_api_key_pages, which cross-checks the page metadata. Update and delete
 * send their write through remote_write_with_retry and then fetch the key again, and that
 * read-back, more than the write's own answer, decides the outcome.
 */
#include "zelk_api/remote_api_keys.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/uuid.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"

namespace orvane {

using json_record::Field;
using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

// Built on first call as a function-local static and returned by reference. group_from reads
// exactly these names and kinds, so a change here must be made there too.
const Shape& remote_group_shape() {
  static const Shape shape{"RemoteGroup",
                           {
                               {{"id"}, "id", Kind::I64},
                               {{"name"}, "name", Kind::Text},
                               {{"platform"}, "platform", Kind::Text},
                               {{"subscription_type"}, "subscription_type", Kind::Text},
                               {{"status"}, "status", Kind::Text},
                               {{"description"}, "description", Kind::Text, Presence::Optional},
                           }};
  return shape;
}

// The nested group is checked against remote_group_shape, so a key record is validated together
// with its embedded group. key_from treats a null group_id or group as none.
const Shape& remote_api_key_shape() {
  static const Shape shape{"RemoteApiKey",
                           {
                               {{"id"}, "id", Kind::I64},
                               {{"key"}, "key", Kind::Text},
                               {{"name"}, "name", Kind::Text},
                               {{"group_id"}, "group_id", Kind::I64, Presence::Optional},
                               {{"status"}, "status", Kind::Text},
                               {{"group"}, "group", Kind::Record, Presence::Optional, nullptr, &remote_group_shape()},
                           }};
  return shape;
}

// Each element of items is checked with remote_api_key_shape. The four counters are what
// collect_api_key_pages compares between pages.
const Shape& remote_api_key_page_shape() {
  static const Shape shape{"RemoteApiKeyPage",
                           {
                               {{"items"}, "items", Kind::RecordList, Presence::Required, nullptr,
                                &remote_api_key_shape()},
                               {{"total"}, "total", Kind::I64},
                               {{"page"}, "page", Kind::I64},
                               {{"page_size"}, "page_size", Kind::I64},
                               {{"pages"}, "pages", Kind::I64},
                           }};
  return shape;
}

namespace {

// Reads a record already checked against remote_group_shape. description goes through
// read_optional_string because the shape marks it optional.
RemoteGroup group_from(const Json& r) {
  return RemoteGroup{r["id"].get<int64_t>(),          r["name"].get<std::string>(),
                     r["platform"].get<std::string>(), r["subscription_type"].get<std::string>(),
                     r["status"].get<std::string>(),   json_reader::read_optional_string(r["description"])};
}

// Takes the texts out of a record that was read for this alone.
RemoteApiKey key_from(Json&& r) {
  // Takes an rvalue so the texts can be moved out of the decoded record instead of copied. The key
  // text goes straight into a SecretString.
  RemoteApiKey key;
  key.id = r["id"].get<int64_t>();
  key.key = SecretString(std::move(r["key"].get_ref<std::string&>()));
  key.name = std::move(r["name"].get_ref<std::string&>());
  if (!r["group_id"].is_null()) key.group_id = r["group_id"].get<int64_t>();
  key.status = std::move(r["status"].get_ref<std::string&>());
  if (!r["group"].is_null()) key.group = group_from(r["group"]);
  return key;
}

}  // namespace

RemoteGroup read_remote_group(const Json& data) { return group_from(decode_relay_record(data, remote_group_shape())); }

std::vector<RemoteGroup> read_remote_groups(const Json& data) {
  std::vector<RemoteGroup> groups;
  for (const Json& r : decode_relay_list(data, remote_group_shape())) groups.push_back(group_from(r));
  return groups;
}

RemoteApiKey read_remote_api_key(const Json& data) { return key_from(decode_relay_record(data, remote_api_key_shape())); }

// Items are moved one by one into key_from, so the decoded page record is consumed and must not be
// read again afterwards.
RemoteApiKeyPage read_remote_api_key_page(const Json& data) {
  Json r = decode_relay_record(data, remote_api_key_page_shape());
  RemoteApiKeyPage page;
  Json& items = r["items"];
  page.items.reserve(items.size());
  for (Json& item : items) page.items.push_back(key_from(std::move(item)));
  page.total = r["total"].get<int64_t>();
  page.page = r["page"].get<int64_t>();
  page.page_size = r["page_size"].get<int64_t>();
  page.pages = r["pages"].get<int64_t>();
  return page;
}

// Pages are numbered from 1, and every answer must echo the requested number and report page_size
// and pages of at least 1. The loop stops once number reaches pages, so pages = 3 fetches 1, 2 and
// 3. total is taken from the last page read.
std::vector<RemoteApiKey> collect_api_key_pages(const std::function<Json(int64_t page)>& fetch_page) {
  constexpr int64_t kLastPage = 1000;
  std::vector<RemoteApiKey> keys;
  int64_t total = 0;
  for (int64_t number = 1;; ++number) {
    RemoteApiKeyPage page = read_remote_api_key_page(fetch_page(number));
    if (page.page != number || page.page_size < 1 || page.pages < 1) {
      throw message_error("API Key 分页响应不一致，请升级客户端或打开网页检查");
    }
    for (auto& key : page.items) keys.push_back(std::move(key));
    total = page.total;
    if (number >= page.pages) break;
    // With pages = 1500 this throws after page 1000. With pages = 1000 the loop has already broken
    // at page 1000, before this check.
    if (number >= kLastPage) throw message_error("API Key 分页数量异常");
  }
  // A negative total means the service does not count; anything else must match what was collected.
  if (total >= 0 && static_cast<uint64_t>(total) != keys.size()) {
    // Example: the last page reports total 250, but the pages together yielded 249 keys.
    throw message_error("API Key 列表数量与分页元数据不一致");
  }
  return keys;
}

std::optional<RemoteApiKey> fetch_remote_api_key(const RelayContext& relay, int64_t key_id) {
  const RelayResponse response =
      execute_authorized_request(relay, RelayRequest::get(fmt::format("/keys/{}", key_id)));
  // Only 404 means the key is gone. Every other answer is judged by parse_relay_envelope.
  if (response.status == 404) return std::nullopt;
  return read_remote_api_key(parse_relay_envelope(response.status, response.body));
}

std::vector<RemoteApiKey> fetch_all_api_keys(const RelayContext& relay) {
  return collect_api_key_pages([&relay](int64_t page) {
    // Each page is fetched through request_relay_data, so every page gets its own chance of a 401
    // refresh.
    return request_relay_data(relay, RelayRequest::get(fmt::format("/keys?page={}&page_size=100", page)));
  });
}

std::vector<RemoteGroup> fetch_available_groups(const RelayContext& relay) {
  return read_remote_groups(request_relay_data(relay, RelayRequest::get("/groups/available")));
}

RemoteApiKey create_remote_api_key(const RelayContext& relay, const std::string& name, int64_t group_id) {
  Json body = Json::object();
  body["name"] = name;
  body["group_id"] = group_id;
  RelayRequest request = RelayRequest::post("/keys", std::move(body));
  // The key is generated once, before the write, so both attempts of remote_write_with_retry carry
  // the same value.
  request.idempotency_key = "zelk-desktop-create-" + new_uuid_v4();
  const RelayResponse response = remote_write_with_retry(relay, request);
  return read_remote_api_key(parse_relay_envelope(response.status, response.body));
}

void delete_remote_api_key(const RelayContext& relay, int64_t key_id) {
  const std::string path = fmt::format("/keys/{}", key_id);
  std::optional<AppError> unanswered;     // the DELETE got no response at all
  std::optional<AppError> refused;        // it got a failure envelope
  try {
    const RelayResponse response = remote_write_with_retry(relay, RelayRequest::del(path));
    try {
      parse_relay_envelope(response.status, response.body);
    } catch (const AppError& e) {
      refused = e;
    }
  } catch (const AppError& e) {
    unanswered = e;
  }
  // Success means a response arrived and its envelope parsed without error.
  const bool answered_success = !unanswered && !refused;

  std::optional<RemoteApiKey> still_there;
  try {
    // The read-back decides the result. A key that is gone counts as deleted even when the DELETE
    // failed, for example when the first attempt deleted it and the second got a failure answer.
    still_there = fetch_remote_api_key(relay, key_id);
  } catch (const AppError& recheck) {
    // When the recheck fails, a reported success becomes a "cannot verify" error, a refusal is
    // rethrown, and a missing answer is reported together with the recheck error.
    if (answered_success) throw message_error(fmt::format("删除后无法复核远端 API Key：{}", recheck.display()));
    if (refused) throw *refused;
    throw message_error(fmt::format("删除远端 API Key 失败：{}；复核也失败：{}", unanswered->display(), recheck.display()));
  }
  if (!still_there) return;
  if (answered_success) throw message_error("删除请求返回成功，但远端 API Key 仍然存在");
  // The key still exists: a reported success is contradicted, otherwise the refusal is preferred
  // over the missing answer.
  throw refused ? *refused : *unanswered;
}

}  // namespace orvane

namespace orvane {

void update_remote_api_key(const RelayContext& relay, int64_t key_id, const std::string& name, int64_t group_id) {
  Json body = Json::object();
  body["name"] = name;
  body["group_id"] = group_id;
  // Exactly one of answered and unanswered is set after the try block below.
  std::optional<RelayResponse> answered;
  std::optional<AppError> unanswered;
  try {
    answered = remote_write_with_retry(relay, RelayRequest::put(fmt::format("/keys/{}", key_id), std::move(body)));
  } catch (const AppError& e) {
    unanswered = e;
  }
  // The PUT's own verdict is judged only when the read-back cannot settle it.
  auto envelope_failure = [&]() -> std::optional<AppError> {
    try {
      // Only called on paths where answered is set.
      parse_relay_envelope(answered->status, answered->body);
      return std::nullopt;
    } catch (const AppError& e) {
      return e;
    }
  };

  std::optional<RemoteApiKey> key;
  try {
    key = fetch_remote_api_key(relay, key_id);
  } catch (const AppError& recheck) {
    if (!answered) {
      // Neither the PUT nor the read-back produced an answer, so both errors are reported
      // together.
      throw message_error(fmt::format("更新远端 API Key 失败：{}；复核也失败：{}", unanswered->display(), recheck.display()));
    }
    if (auto refused = envelope_failure()) throw *refused;
    throw message_error(fmt::format("更新后无法复核远端 API Key：{}", recheck.display()));
  }
  // A deleted key fails the update whatever the PUT answered.
  if (!key) throw message_error("远端 API Key 已被删除，无法更新本机连接");
  // group_id is optional, so the comparison holds only when the key has a group and it equals
  // group_id. A key that matches counts as updated even if the PUT itself failed.
  if (key->name == name && key->group_id == group_id && key->status == "active") return;
  // On a mismatch, the missing answer is reported first, then the PUT's failure envelope, and only
  // after both a generic inconsistency naming the key's status.
  if (!answered) throw *unanswered;
  if (auto refused = envelope_failure()) throw *refused;
  throw message_error(fmt::format("更新请求完成，但远端复核不一致（状态：{}）", key->status));
}

}  // namespace orvane
