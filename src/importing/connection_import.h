#pragma once
// Turning a found configuration into a managed connection: the preview lists what each candidate
// could become in the account (reusing the account's key with the same secret, or a new key in a
// compatible group); the import confirms a candidate, binds or creates its key, and stores the
// connection. The scanned sources are only ever read.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
inline constexpr std::array<std::string_view, 3> kImportConnectionInputFields = {"candidateId", "groupId", "name"};
// The page's `input`: candidateId, groupId, name (object or array form; a field it does not have is
// refused). Throws JsonReadError.
ImportConnectionInput read_import_connection_input(const Json& value);

// The groups a candidate may be imported into: active, of a platform its tool accepts, whose
// connection endpoint is the same API base as the candidate's endpoint; in the list's order.
std::vector<RemoteGroup> compatible_groups(const std::vector<RemoteGroup>& groups, const ImportCandidate& candidate,
                                           std::string_view api_base_url, std::string_view server_url);

// What one found configuration would become in the account.
struct ImportPreviewCandidate {
  std::string id;  // the candidate's fingerprint, which the import names
  std::string source_kind;
  std::string source_path;
  std::string source_name;
  Provider provider = Provider::Codex;
  std::string endpoint;
  std::optional<std::string> model;
  std::string key_hint;      // the key's length, never its text
  std::string key_strategy;  // "create_managed", "reuse_existing" or "remote_unavailable"
  std::optional<int64_t> remote_api_key_id;   // the account's key with the same secret
  std::optional<int64_t> matched_group_id;    // that key's group
  std::optional<std::string> matched_group_name;
  std::vector<RemoteGroup> compatible_groups;  // those the candidate may go to
  std::vector<std::string> will_modify;
  std::vector<std::string> will_not_modify;
};

struct ImportPreview {
  std::vector<ImportPreviewCandidate> candidates;
  std::vector<std::string> warnings;
};

// Candidates with no compatible group are left out with a warning.
ImportPreview preview_connection_imports(const ImportContext& ctx);

// The stored connection ("ready", not activated). When a key was created for it and a later step
// fails, the key is deleted again before the first failure is reported.
ConnectionRecord import_connection_candidate(const ImportContext& ctx, const ImportConnectionInput& input);

}  // namespace orvane
