#pragma once
// Turning a found configuration into a managed connection: the preview lists what each candidate
// could become in the account (reusing the account's key with the same secret, or a new key in a
// compatible group); the import confirms a candidate, binds or creates its key, and stores the
// connection. The scanned sources are only ever read.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "importing/import_candidate.h"
#include "local_state/connection_record.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

struct RelayContext;
class Database;
class Keychain;

struct ImportContext {
  const RelayContext& relay;
  Database& db;
  Keychain& keychain;
  // The scan of the sources; the import runs it again to find the confirmed candidate.
  std::function<ImportScan()> scan;
};

struct ImportConnectionInput {
  std::string candidate_id;
  int64_t group_id = 0;
  std::string name;
};
// The page's `input`: candidateId, groupId, name (object or array form). Throws JsonReadError.
ImportConnectionInput read_import_connection_input(const Json& value);

// The groups a candidate may be imported into: active, of a platform its tool accepts, whose
// connection endpoint is the same API base as the candidate's endpoint; in the list's order.
std::vector<RemoteGroup> compatible_groups(const std::vector<RemoteGroup>& groups, const ImportCandidate& candidate,
                                           std::string_view api_base_url, std::string_view server_url);

// {candidates, warnings}; candidates with no compatible group are left out with a warning.
Json preview_connection_imports(const ImportContext& ctx);

// The stored connection ("ready", not activated). When a key was created for it and a later step
// fails, the key is deleted again before the first failure is reported.
ConnectionRecord import_connection_candidate(const ImportContext& ctx, const ImportConnectionInput& input);

}  // namespace orvane
