#include "platform/secret_service_keychain.h"

#include <future>
#include <thread>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "platform/gobject_ptr.h"

namespace orvane::platform {

namespace {

constexpr const char* kSchemaName = "com.zelk.desktop.Secret";

const SecretSchema* schema() {
  // Items are matched by their two attributes alone, whatever schema name stored them.
  static const SecretSchema kSchema = {
      kSchemaName,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Every item whose attributes include this service and account, whatever schema or other attributes
// it has: the one matching rule of reads, writes and deletes.
struct MatchingItems {
  GList* list = nullptr;
  MatchingItems() = default;
  MatchingItems(const MatchingItems&) = delete;
  MatchingItems& operator=(const MatchingItems&) = delete;
  ~MatchingItems() { g_list_free_full(list, g_object_unref); }
};

// Secrets are not loaded with the search: that load skips locked items and drops its own failures,
// so each secret needed is asked for on its own (secret_text), where a failure is reported.
bool search_items(MatchingItems& items, const std::string& service, const std::string& account,
                  GCancellable* cancellable, GError** error) {
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  items.list = secret_password_search_sync(schema(), flags, cancellable, error, "service", service.c_str(), "account",
                                           account.c_str(), nullptr);
  return *error == nullptr;
}

// An item as this keychain stores it: the two attributes, and at most our own schema name.
bool is_own_item(SecretRetrievable* item) {
  GHashTable* attributes = secret_retrievable_get_attributes(item);
  bool own = true;
  GHashTableIter iter;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, attributes);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    const std::string_view name = static_cast<const char*>(key);
    if (name == "service" || name == "account") continue;
    if (name == "xdg:schema" && std::string_view(static_cast<const char*>(value)) == kSchemaName) continue;
    own = false;
  }
  g_hash_table_unref(attributes);
  return own;
}

std::optional<SecretString> secret_text(SecretRetrievable* item, GCancellable* cancellable, GError** error) {
  SecretValue* value = secret_retrievable_retrieve_secret_sync(item, cancellable, error);
  if (value == nullptr) return std::nullopt;
  const gchar* text = secret_value_get_text(value);
  std::optional<SecretString> out;
  if (text != nullptr) out = SecretString(std::string_view(text));
  secret_value_unref(value);  // libsecret wipes its own copy
  return out;
}

struct Outcome {
  bool ok = false;
  std::optional<SecretString> password;  // lookups
  bool removed = false;                 // clears
  std::string error;
};

Outcome failure(GError* error, const char* otherwise = "系统钥匙串服务发生未知错误") {
  Outcome out;
  out.error = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return out;
}

// Runs one blocking libsecret call on its own thread and waits at most `timeout`. On timeout the call
// is cancelled and left to finish on its own; its thread keeps what it needs alive, the change's ticket
// included, so its item stays marked as being changed until the call really ends.
template <typename Call>
Outcome run_with_timeout(std::chrono::milliseconds timeout, Call call, const InFlightWrites::Ticket& ticket = nullptr) {
  const auto cancellable = adopt_gobject(g_cancellable_new());
  std::promise<Outcome> promise;
  std::future<Outcome> future = promise.get_future();
  try {
    std::thread([promise = std::move(promise), cancellable, call = std::move(call),
                 ticket = InFlightWrites::Ticket(ticket)]() mutable {
      Outcome outcome = call(cancellable.get());
      ticket.reset();  // the item is no longer being changed once the answer is known
      promise.set_value(std::move(outcome));
    }).detach();
  } catch (const std::system_error& e) {
    throw KeychainError(fmt::format("无法启动钥匙串调用：{}", e.what()));
  }
  if (future.wait_for(timeout) != std::future_status::ready) {
    if (ticket) InFlightWrites::abandon(ticket);
    g_cancellable_cancel(cancellable.get());
    throw KeychainError(fmt::format("系统钥匙串服务在 {} 毫秒内没有响应", timeout.count()));
  }
  Outcome outcome = future.get();
  if (!outcome.ok) throw KeychainError(outcome.error);
  return outcome;
}

constexpr const char* kEarlierChangeRunning = "该钥匙串项目的上一次修改仍在进行";

}  // namespace

InFlightWrites::Ticket InFlightWrites::begin(const std::shared_ptr<InFlightWrites>& self, const std::string& account,
                                             std::chrono::milliseconds wait) {
  std::unique_lock lock(self->mutex_);
  Item& item = self->items_[account];
  if (item.abandoned) {
    throw KeychainError(kEarlierChangeRunning);
  }
  const uint64_t number = self->next_number_++;
  item.queue.push_back(number);
  // The map's nodes stay where they are while other accounts come and go; this one is not erased while
  // its queue holds this change.
  const bool first = self->changed_.wait_for(lock, wait, [&] { return item.abandoned || item.queue.front() == number; });
  if (!first || item.queue.front() != number) {
    const bool abandoned = item.abandoned;
    lock.unlock();
    self->end(account, number);
    if (abandoned) throw KeychainError(kEarlierChangeRunning);
    throw KeychainError(fmt::format("系统钥匙串服务在 {} 毫秒内没有响应", wait.count()));
  }
  return std::make_shared<Holder>(self, account, number);
}

void InFlightWrites::abandon(const Ticket& ticket) {
  std::lock_guard guard(ticket->writes_->mutex_);
  ticket->writes_->items_[ticket->account_].abandoned = true;
  ticket->writes_->changed_.notify_all();
}

void InFlightWrites::end(const std::string& account, uint64_t number) {
  std::lock_guard guard(mutex_);
  auto it = items_.find(account);
  if (it == items_.end()) return;
  Item& item = it->second;
  const bool running = !item.queue.empty() && item.queue.front() == number;
  std::erase(item.queue, number);
  if (running) item.abandoned = false;
  if (item.queue.empty() && !item.abandoned) items_.erase(it);
  changed_.notify_all();
}

SecretServiceKeychain::SecretServiceKeychain(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

std::optional<SecretString> SecretServiceKeychain::get_password(std::string_view account_view) {
  Outcome out = run_with_timeout(timeout_, [service = service_, account = std::string(account_view)](
                                               GCancellable* cancellable) {
    GError* error = nullptr;
    MatchingItems items;
    if (!search_items(items, service, account, cancellable, &error)) return failure(error);
    // Writes leave one item; should another client have added one since, ours is the one we wrote,
    // else the latest change wins.
    SecretRetrievable* chosen = nullptr;
    bool chosen_own = false;
    for (GList* l = items.list; l != nullptr; l = l->next) {
      auto* item = static_cast<SecretRetrievable*>(l->data);
      const bool own = is_own_item(item);
      if (chosen == nullptr || (own && !chosen_own) ||
          (own == chosen_own && secret_retrievable_get_modified(item) > secret_retrievable_get_modified(chosen))) {
        chosen = item;
        chosen_own = own;
      }
    }
    Outcome result;
    if (chosen != nullptr) {
      result.password = secret_text(chosen, cancellable, &error);
      if (error != nullptr) return failure(error);
    }
    result.ok = true;
    return result;
  });
  return std::move(out.password);
}

void SecretServiceKeychain::set_password(std::string_view account_view, std::string_view password_view) {
  // The ticket travels with the call, so it is released when the call really ends; a later change of
  // the same account waits for it.
  const auto ticket = InFlightWrites::begin(writes_, std::string(account_view), timeout_);
  run_with_timeout(timeout_, [service = service_, account = std::string(account_view),
                              password = std::string(password_view)](GCancellable* cancellable) mutable {
    GError* error = nullptr;
    const std::string label = fmt::format("Orvane ({})", account);
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), cancellable,
                                   &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr || !stored) {
      std::fill(password.begin(), password.end(), '\0');
      return failure(error);
    }
    // The store replaced only an item of exactly our attributes: every other item under this service
    // and account (another client's, another schema's) goes, so a read finds the value just written.
    MatchingItems items;
    const bool searched = search_items(items, service, account, cancellable, &error);
    bool kept = false;
    for (GList* l = searched ? items.list : nullptr; l != nullptr && error == nullptr; l = l->next) {
      auto* item = static_cast<SecretRetrievable*>(l->data);
      if (!kept && is_own_item(item)) {
        const std::optional<SecretString> text = secret_text(item, cancellable, &error);
        kept = text && *text == std::string_view(password);
        if (kept || error != nullptr) continue;
      }
      if (SECRET_IS_ITEM(item)) secret_item_delete_sync(SECRET_ITEM(item), cancellable, &error);
    }
    std::fill(password.begin(), password.end(), '\0');
    if (error != nullptr) return failure(error);
    if (!kept) return failure(nullptr, "写入后未能再次找到该钥匙串项目");
    Outcome result;
    result.ok = true;
    return result;
  }, ticket);
}

bool SecretServiceKeychain::delete_password(std::string_view account_view) {
  const auto ticket = InFlightWrites::begin(writes_, std::string(account_view), timeout_);
  Outcome out = run_with_timeout(timeout_, [service = service_, account = std::string(account_view)](
                                               GCancellable* cancellable) {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), cancellable, &error, "service", service.c_str(),
                                                        "account", account.c_str(), nullptr);
    if (error != nullptr) return failure(error);
    Outcome result;
    result.ok = true;
    result.removed = removed != FALSE;
    return result;
  }, ticket);
  return out.removed;
}

std::shared_ptr<Keychain> make_app_keychain() {
  return std::make_shared<SecretServiceKeychain>(app_keychain_service());
}

}  // namespace orvane::platform
