/*
 * Builds the diagnostics report from inputs that callers have already gathered. Config paths are
 * redacted against the home directory, connections are counted by provider, state and ownership,
 * and at most ten backups are listed. find_sensitive_field is a separate pass over the finished
 * value; building the report never calls it. The last two functions give the file name and text
 * the report is saved under.
 */
#include "app/diagnostics_report.h"

#include <array>
#include <map>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/path_rules.h"
#include "base/text.h"

namespace orvane {
namespace {

// Matched as substrings of the normalised key, so "accessToken" (normalised "accesstoken") is
// caught by "token".
constexpr std::array<std::string_view, 9> kSensitiveWords = {
    "apikey", "api_key", "token", "password", "authorization", "credential", "secret", "authjson", "auth_json"};
// These are compared as whole keys, not as substrings; at least two of the report's own flags
// would otherwise match "credential" or "authjson".
constexpr std::array<std::string_view, 4> kExemptKeys = {
    "credentialsincluded", "authjsonincluded", "accountidentityincluded", "fullexternalpathsincluded"};

// The names the running platform goes by, as the toolchain reports them.
constexpr std::string_view kOsName =
#if defined(__APPLE__)
    "macos";
#else
    "linux";
#endif
constexpr std::string_view kArchitecture =
#if defined(__aarch64__)
    "aarch64";
#elif defined(__x86_64__)
    "x86_64";
#else
    "unknown";
#endif

// Only ASCII capitals are folded and other bytes pass unchanged, so "Auth-JSON" becomes
// "auth_json".
std::string normalised_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '-') out.push_back('_');
    else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else out.push_back(c);
  }
  return out;
}

bool is_exempt(std::string_view key) {
  for (std::string_view exempt : kExemptKeys) {
    if (key == exempt) return true;
  }
  return false;
}

}  // namespace

std::string redact_config_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  if (home) {
    if (auto rest = path_below(path, *home)) return fmt::format("~/{}", utf8_lossy(rest->native()));
  }
  const std::string last = path.filename().string();
  // An empty file name, as for a path ending in a separator, or one that utf8_fault rejects is
  // replaced by "<unknown>".
  const bool usable = !last.empty() && !utf8_fault(last);
  return fmt::format("<absolute-redacted>/{}", usable ? last : "<unknown>");
}

SortedJson build_diagnostic_report(const DiagnosticInputs& inputs) {
  SortedJson providers = SortedJson::array();
  for (const DiagnosticToolInput& tool : inputs.tools) {
    SortedJson paths = SortedJson::array();
    int64_t existing = 0;
    for (const std::filesystem::path& path : tool.config_paths) {
      paths.push_back(redact_config_path(path, inputs.home));
      std::error_code ec;
      // The error-code form of exists is used, so a path that cannot be checked counts as missing
      // instead of failing the report.
      if (std::filesystem::exists(path, ec)) ++existing;
    }
    providers.push_back({
        {"provider", std::string(provider_text(tool.status.provider))},
        {"runtimeMode", std::string(provider_runtime_mode_text(tool.status.mode))},
        {"configPaths", std::move(paths)},
        {"existingConfigFiles", existing},
        {"hasActiveTarget", tool.status.active_connection_id.has_value()},
    });
  }

  // The std::map merges records with the same provider, state and ownership under one
  // "provider:state:ownership" key and keeps the keys sorted.
  std::map<std::string, int64_t> counts;
  for (const ConnectionRecord& record : inputs.connections) {
    ++counts[fmt::format("{}:{}:{}", stored_provider_text(record), stored_state_text(record),
                         stored_ownership_text(record))];
  }
  SortedJson connection_counts = SortedJson::object();
  for (const auto& [key, count] : counts) connection_counts[key] = count;

  SortedJson backups = SortedJson::array();
  // Only the first ten entries are kept; with the input newest first, these are the ten newest.
  for (size_t i = 0; i < inputs.backups.size() && i < 10; ++i) {
    const BackupEntry& entry = inputs.backups[i];
    backups.push_back({{"provider", std::string(stored_provider_text(entry))},
                       {"createdAt", entry.created_at},
                       {"fileCount", static_cast<int64_t>(entry.file_count)}});
  }

  return SortedJson{
      {"schemaVersion", 1},
      {"generatedAt", inputs.generated_at},
      {"application", {{"version", "0.1.0"}, {"os", kOsName}, {"architecture", kArchitecture}}},
      {"providers", std::move(providers)},
      {"connectionCounts", std::move(connection_counts)},
      {"recentBackups", std::move(backups)},
      {"privacy",
       {{"credentialsIncluded", false},
        {"authJsonIncluded", false},
        {"accountIdentityIncluded", false},
        {"fullExternalPathsIncluded", false}}},
  };
}

// Only keys are tested, never values, and an exempt key still has its value searched; scalars end
// the walk.
void find_sensitive_field(const SortedJson& value) {
  if (value.is_array()) {
    for (const SortedJson& element : value) find_sensitive_field(element);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    const std::string normalised = normalised_key(key);
    if (!is_exempt(normalised)) {
      for (std::string_view word : kSensitiveWords) {
        // The first match throws, so the whole report is refused rather than cleaned.
        if (normalised.find(word) != std::string::npos) throw AppError::message(std::string(kSensitiveReportField));
      }
    }
    find_sensitive_field(member);
  }
}

std::string diagnostics_file_name(std::string_view utc_stamp, std::string_view simple_uuid) {
  // substr keeps at most eight characters; a shorter id is used whole.
  return fmt::format("desktop-diagnostic-{}-{}.json", utc_stamp, simple_uuid.substr(0, 8));
}

std::string diagnostic_report_text(const SortedJson& report) { return report.dump(2); }

}  // namespace orvane
