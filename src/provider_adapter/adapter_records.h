#pragma once
// The adapters' view of the application's own records: connection rows and the keychain copies of
// their API keys.
#include <memory>
#include <vector>

#include "local_state/connection_record.h"
#include "local_state/keychain.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

AdapterConnection adapter_connection(const ConnectionRecord& record);
// Rows of a provider this version does not know are left out.
std::vector<AdapterConnection> adapter_connections(const std::vector<ConnectionRecord>& records);

// The process environment and real programs, with connection keys read from the keychain entry
// "connection:{id}"; an entry that is missing or cannot be read gives no key (the match then fails).
AdapterServices keychain_adapter_services(std::shared_ptr<Keychain> keychain);

}  // namespace orvane
