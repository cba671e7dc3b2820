#pragma once
// The read-only scan for importable configurations: the other switcher's database, the Codex++ relay
// profiles file, and the tools' own live files. Nothing scanned is ever written, locked or created;
// every problem becomes a warning and the scan goes on.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "importing/import_candidate.h"

namespace orvane {

class ConfigDirectories;

// The tools' configuration directories, in the order Codex, Claude Code, Gemini CLI.
struct ImportToolDirs {
  std::filesystem::path codex;
  std::filesystem::path claude;
  std::filesystem::path gemini;
};

// Bounds of the read of the other switcher's database, which may be hostile: its files together (they
// are copied before they are read), rows read, bytes of one value, bytes of all values together, and
// the time of the copy and the query together. Past them the scan says so in one warning. Its names
// and ids are cut to kImportMaxTextChars.
inline constexpr uintmax_t kCcSwitchMaxFileBytes = uintmax_t{128} << 20;
inline constexpr size_t kCcSwitchMaxRows = 1000;
inline constexpr int kCcSwitchMaxValueBytes = 1 << 20;
inline constexpr size_t kCcSwitchMaxTotalBytes = size_t{16} << 20;
inline constexpr std::chrono::milliseconds kCcSwitchMaxReadTime{1000};
// Profiles of the Codex++ file scanned (its names and ids are cut to kImportMaxTextChars too).
inline constexpr size_t kCodexPlusPlusMaxProfiles = 1000;

// Candidates in source order (CC Switch, Codex++, live files), duplicates removed (same provider,
// endpoint ignoring ASCII case, key and model: the first is kept), and the warnings of the scan.
// `cc_switch_read_time` bounds the copy and the query of CC Switch's database together (a test of the
// other bounds gives it room on a busy machine).
ImportScan scan_import_sources(const std::filesystem::path& home, const ImportToolDirs& dirs,
                               std::chrono::milliseconds cc_switch_read_time = kCcSwitchMaxReadTime);

// Resolves the three configuration directories (the first failure is thrown) and scans. A failure
// that is not the application's own error becomes "配置导入扫描任务异常结束：{}".
ImportScan run_import_scan(const ConfigDirectories& config_dirs);

}  // namespace orvane
