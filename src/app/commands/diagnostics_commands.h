#pragma once
// The diagnostics export the settings view offers.
#include <filesystem>
#include <string>

#include "base/json.h"

namespace orvane {

struct AppState;
class CommandCall;

struct DiagnosticExportResult {
  std::filesystem::path path;
  std::string file_name;
};

// Gathers the report from the database and the tools' live files, refuses it when a key looks like
// a secret, and writes it owner-only into "diagnostics" under the application data directory.
DiagnosticExportResult export_diagnostics(AppState& state);

Json export_diagnostics_command(CommandCall& call);

}  // namespace orvane
