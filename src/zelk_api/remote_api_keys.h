#pragma once
// The account's API keys and the provider groups it may use, as the relay service reports them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_record.h"
#include "base/secret_string.h"

namespace orvane {

struct RelayContext;

struct RemoteGroup {
  int64_t id = 0;
  std::string name;
  std::string platform;  // the provider family the group serves
  std::string subscription_type;
  std::string status;
  std::optional<std::string> description;
};

struct RemoteApiKey {
  int64_t id = 0;
  SecretString key;  // the secret itself: never logged or shown in error texts
  std::string name;
  std::optional<int64_t> group_id;
  std::string status;
  std::optional<RemoteGroup> group;
};

struct RemoteApiKeyPage {
  std::vector<RemoteApiKey> items;
  int64_t total = 0;
  int64_t page = 0;
  int64_t page_size = 0;
  int64_t pages = 0;
};

const json_record::Shape& remote_group_shape();
const json_record::Shape& remote_api_key_shape();
const json_record::Shape& remote_api_key_page_shape();

// Readers of an answer's data; an unreadable record is an AppError Json.
RemoteGroup read_remote_group(const Json& data);
std::vector<RemoteGroup> read_remote_groups(const Json& data);
RemoteApiKey read_remote_api_key(const Json& data);
RemoteApiKeyPage read_remote_api_key_page(const Json& data);

// Reads the key list page after page through `fetch_page` (page number → the page's data) and checks
// that the pages agree with each other. At most 1,000 pages are read.
std::vector<RemoteApiKey> collect_api_key_pages(const std::function<Json(int64_t page)>& fetch_page);

// The key with that id, or none when the service answers 404 (the key was deleted there).
std::optional<RemoteApiKey> fetch_remote_api_key(const RelayContext& relay, int64_t key_id);
// Every key of the account, in page order.
std::vector<RemoteApiKey> fetch_all_api_keys(const RelayContext& relay);
// The groups the account may use, in the service's order.
std::vector<RemoteGroup> fetch_available_groups(const RelayContext& relay);
// Creates a key under a fresh idempotency key, which the retry of the write reuses.
RemoteApiKey create_remote_api_key(const RelayContext& relay, const std::string& name, int64_t group_id);
// Renames and regroups a key (PUT, retried once, no idempotency key), then reads it back: the change
// counts as done when the key shows the name, group and status "active", whatever the PUT answered.
void update_remote_api_key(const RelayContext& relay, int64_t key_id, const std::string& name, int64_t group_id);
// Deletes a key and proves by reading it again that it is gone; the answer to the DELETE alone is
// never trusted.
void delete_remote_api_key(const RelayContext& relay, int64_t key_id);

}  // namespace orvane
