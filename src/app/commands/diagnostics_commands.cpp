/*
 * Exports a diagnostics report. It collects the connections and backups from the database,
 * inspects each provider's live configuration and managed paths, stamps the time and builds the
 * report. It then checks the report for sensitive fields and writes it to a new owner-only file
 * under the application data directory. The command answers with that file's path and name.
 */
#include "app/commands/diagnostics_commands.h"

#include <chrono>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/diagnostics_report.h"
#include "base/atomic_write.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "configuration/config_backups.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"

namespace orvane {
namespace {

// A version 4 UUID with its hyphens removed: its five hyphen-separated groups of 8, 4, 4, 4 and 12
// characters become one 32-character run, which keeps apart file names stamped in the same second.
std::string simple_uuid() {
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return id;
}

}  // namespace

DiagnosticExportResult export_diagnostics(AppState& state) {
  DiagnosticInputs inputs;
  inputs.connections = list_connections(*state.db);
  inputs.backups = list_backups(*state.db);
  const std::vector<AdapterConnection> connections = adapter_connections(inputs.connections);
  const AdapterServices services = keychain_adapter_services(state.keychain);
  // One tool entry is pushed per provider in kAllProviders order, each holding the live status and
  // the managed paths of that provider.
  for (Provider provider : kAllProviders) {
    std::optional<std::string> active = active_connection_setting(*state.db, provider);
    DiagnosticToolInput tool;
    tool.status = inspect_provider_live_config(*state.config_dirs, provider, connections, active, services);
    tool.config_paths = adapter_managed_paths(*state.config_dirs, provider);
    inputs.tools.push_back(std::move(tool));
  }
  inputs.home = state.config_dirs->home();
  // One timestamp serves both the report's generated_at and the file name's stamp, which only goes
  // down to the second, so the two always agree.
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  inputs.generated_at = rfc3339_utc(now);

  const SortedJson report = build_diagnostic_report(inputs);
  // Runs before the diagnostics directory or the file is touched, so a refused report leaves
  // nothing on disk.
  find_sensitive_field(report);

  // Created owner-only from the first byte rather than made private after writing.
  const std::filesystem::path dir = state.app_data_dir / "diagnostics";
  const std::string name = diagnostics_file_name(format_utc(now, "%Y%m%d-%H%M%S"), simple_uuid());
  write_owner_only_file(dir / name, diagnostic_report_text(report));
  return {dir / name, name};
}

Json export_diagnostics_command(CommandCall& call) {
  DiagnosticExportResult result = export_diagnostics(call.state());
  return Json{{"path", result.path.string()}, {"fileName", result.file_name}};
}

}  // namespace orvane
