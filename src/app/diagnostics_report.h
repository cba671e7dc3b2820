#pragma once
// The diagnostics report: what a support request needs to know about this installation (tool modes,
// how many connections of which kind, recent backups) without any secret, account identity,
// connection name or full path. It is checked for secret-looking keys before anything is written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "local_state/backup_entry.h"
#include "local_state/connection_record.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

inline constexpr std::string_view kSensitiveReportField = "诊断报告包含敏感字段，已停止导出";

// One tool's part of the report, as inspection and the adapter's managed paths give it.
struct DiagnosticToolInput {
  ProviderRuntimeStatus status;
  std::vector<std::filesystem::path> config_paths;
};

struct DiagnosticInputs {
  std::string generated_at;
  std::vector<DiagnosticToolInput> tools;  // Codex, Claude Code, Gemini CLI
  std::vector<ConnectionRecord> connections;
  std::vector<BackupEntry> backups;  // newest first
  std::optional<std::filesystem::path> home;
};

// "~/{rest}" inside the home directory (bytes that are not UTF-8 replaced, so the report can be
// written); "<absolute-redacted>/{last component}" elsewhere, with "<unknown>" when the path has no
// last component that is text.
std::string redact_config_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);

// The report's JSON value, members sorted by key at every level.
SortedJson build_diagnostic_report(const DiagnosticInputs& inputs);

// Fails with kSensitiveReportField when a key, lower-cased with "-" read as "_", contains a
// secret-looking word (the report's own privacy flags excepted).
void find_sensitive_field(const SortedJson& value);

// "desktop-diagnostic-{%Y%m%d-%H%M%S}-{8 hex digits}.json".
std::string diagnostics_file_name(std::string_view utc_stamp, std::string_view simple_uuid);

// Two-space indentation, one member or element per line, no final line feed.
std::string diagnostic_report_text(const SortedJson& report);

}  // namespace orvane
