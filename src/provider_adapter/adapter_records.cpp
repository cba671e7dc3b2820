/*
 * Converts stored connection rows into the adapters' connection view and builds adapter services
 * whose connection-key lookup reads the keychain.
 */
#include "provider_adapter/adapter_records.h"

#include "base/app_error.h"
#include "local_state/connection_secrets.h"

namespace orvane {

AdapterConnection adapter_connection(const ConnectionRecord& record) {
  return AdapterConnection{record.id,           record.name,  record.provider,        record.kind,
                           record.api_endpoint, record.model, record.reasoning_effort};
}

std::vector<AdapterConnection> adapter_connections(const std::vector<ConnectionRecord>& records) {
  std::vector<AdapterConnection> connections;
  connections.reserve(records.size());
  for (const auto& record : records) {
    // A row of a tool this version does not know is no tool's connection; its `provider` means nothing.
    if (!record.unknown_provider.empty()) continue;
    connections.push_back(adapter_connection(record));
  }
  return connections;
}

AdapterServices keychain_adapter_services(std::shared_ptr<Keychain> keychain) {
  AdapterServices services = default_adapter_services();
  // The lambda holds its own copy of the shared pointer, so the keychain lives as long as the
  // services do; a null keychain or any exception from the load yields no key instead of a
  // failure.
  services.connection_key = [keychain](std::string_view connection_id) -> std::optional<SecretString> {
    if (!keychain) return std::nullopt;
    try {
      return load_connection_secret(*keychain, connection_id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  return services;
}

}  // namespace orvane
