#pragma once
// The diagnostics export the settings view offers.
#include <filesystem>
#include <string>

#include "app/command_table.h"

namespace orvane {

struct AppState;

struct DiagnosticExportResult {
  std::filesystem::path path;
  std::string file_name;
};

// Gathers the report from the database and the tools' live files, refuses it when a key looks like
// a secret, and writes it owner-only into "diagnostics" under the application data directory.
DiagnosticExportResult export_diagnostics(AppState& state);

void register_diagnostics_commands(CommandRegistry& registry);

}  // namespace orvane
