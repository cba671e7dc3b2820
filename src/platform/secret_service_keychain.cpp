#include "platform/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "platform/gobject_ptr.h"

namespace orvane::platform {

namespace {

const SecretSchema* schema() {
  // Items are matched by their two attributes alone, whatever schema name stored them.
  static const SecretSchema kSchema = {
      "com.zelk.desktop.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct Outcome {
  bool ok = false;
  std::optional<SecretString> password;  // lookups
  bool removed = false;                 // clears
  std::string error;
};

Outcome failure(GError* error) {
  Outcome out;
  out.error = error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service failure";
  if (error != nullptr) g_error_free(error);
  return out;
}

// Runs one blocking libsecret call on its own thread and waits at most `timeout`. On timeout the call
// is cancelled and left to finish on its own; its thread keeps what it needs alive.
template <typename Call>
Outcome run_with_timeout(std::chrono::milliseconds timeout, Call call, InFlightWrites::Ticket ticket = nullptr) {
  const auto cancellable = adopt_gobject(g_cancellable_new());
  std::promise<Outcome> promise;
  std::future<Outcome> future = promise.get_future();
  try {
    std::thread([promise = std::move(promise), cancellable, call = std::move(call), ticket = std::move(ticket)]() mutable {
      Outcome outcome = call(cancellable.get());
      ticket.reset();  // the item is no longer being changed once the answer is known
      promise.set_value(std::move(outcome));
    }).detach();
  } catch (const std::system_error& e) {
    throw KeychainError(fmt::format("cannot start a keychain call: {}", e.what()));
  }
  if (future.wait_for(timeout) != std::future_status::ready) {
    g_cancellable_cancel(cancellable.get());
    throw KeychainError(fmt::format("the Secret Service did not answer within {} ms", timeout.count()));
  }
  Outcome outcome = future.get();
  if (!outcome.ok) throw KeychainError(outcome.error);
  return outcome;
}

}  // namespace

InFlightWrites::Ticket InFlightWrites::begin(const std::shared_ptr<InFlightWrites>& self, const std::string& account) {
  {
    std::lock_guard guard(self->mutex_);
    if (!self->accounts_.insert(account).second) {
      throw KeychainError("an earlier change of this keychain item is still in progress");
    }
  }
  return Ticket(nullptr, [self, account](void*) {
    std::lock_guard guard(self->mutex_);
    self->accounts_.erase(account);
  });
}

SecretServiceKeychain::SecretServiceKeychain(std::string service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

std::optional<SecretString> SecretServiceKeychain::get_password(std::string_view account_view) {
  Outcome out = run_with_timeout(timeout_, [service = service_, account = std::string(account_view)](
                                               GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), cancellable, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error != nullptr) return failure(error);
    Outcome result;
    result.ok = true;
    if (found != nullptr) {
      result.password = SecretString(std::string_view(found));
      secret_password_free(found);  // libsecret wipes its own copy
    }
    return result;
  });
  return std::move(out.password);
}

void SecretServiceKeychain::set_password(std::string_view account_view, std::string_view password_view) {
  // The ticket travels with the call, so it is released when the call really ends.
  auto ticket = InFlightWrites::begin(writes_, std::string(account_view));
  run_with_timeout(timeout_, [service = service_, account = std::string(account_view),
                              password = std::string(password_view)](GCancellable* cancellable) mutable {
    GError* error = nullptr;
    const std::string label = fmt::format("Orvane ({})", account);
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), cancellable,
                                   &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    std::fill(password.begin(), password.end(), '\0');
    if (error != nullptr || !stored) return failure(error);
    Outcome result;
    result.ok = true;
    return result;
  }, std::move(ticket));
}

bool SecretServiceKeychain::delete_password(std::string_view account_view) {
  auto ticket = InFlightWrites::begin(writes_, std::string(account_view));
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
  }, std::move(ticket));
  return out.removed;
}

std::shared_ptr<Keychain> make_app_keychain() {
  return std::make_shared<SecretServiceKeychain>(app_keychain_service());
}

}  // namespace orvane::platform
