#include "importing/import_scan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_read.h"
#include "base/json_parse.h"
#include "base/sha256.h"
#include "base/sqlite_database.h"
#include "base/sqlite_private_copy.h"
#include "base/text.h"
#include "configuration/config_directories.h"
#include "importing/import_detection.h"
#include "provider_adapter/adapter_files.h"

namespace orvane {
namespace {

Json parse_json_text(const std::string& text) {
  try {
    return parse_json(text);
  } catch (const JsonParseError& error) {
    throw AppError::json(error.what());
  }
}

// The text of a failure as a warning shows it: the application's own errors with their prefix,
// anything else with its own text.
std::string failure_text(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->display();
  return error.what();
}

// Whether something is at `path`; a path that cannot even be looked at counts as present, so that
// reading it reports why.
bool source_present(const std::filesystem::path& path) {
  std::error_code ec;
  const bool found = std::filesystem::exists(path, ec);
  return found || (ec && ec != std::errc::no_such_file_or_directory);
}

// SQLite's own English for a failure of the other switcher's database, said in the words of the rest
// of the scan. The English goes to the log.
std::string cc_switch_failure_text(SqliteDatabase& db, const AppError& e, const std::string& display) {
  std::fprintf(stderr, "orvane: CC Switch database %s: %s\n", display.c_str(), e.detail().c_str());
  // A statement refused by the authorizer may fail as a plain error whose text says so.
  if (e.detail().starts_with("not authorized")) return "含有本程序不执行的计算（函数或递归查询）";
  // A definition in the schema that SQLite could not take, or one longer than the bound of a statement.
  if (e.detail().starts_with("malformed database schema")) return "数据库结构异常或过于复杂，已停止读取";
  switch (db.last_error_code()) {
    case SQLITE_AUTH: return "含有本程序不执行的计算（函数或递归查询）";
    case SQLITE_TOOBIG: return "配置内容超过 1 MiB 上限";
    case SQLITE_INTERRUPT: return "数据量超出扫描上限，已停止读取";
    case SQLITE_NOTADB: return "文件不是 SQLite 数据库";
    case SQLITE_CORRUPT: return "数据库文件已损坏";
    case SQLITE_NOMEM: return "内存不足，已停止读取";
    case SQLITE_IOERR: return "读取数据库文件时出错";
    case SQLITE_CANTOPEN: return "无法打开数据库文件";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "数据库正被占用，请稍后重试";
    default: return "数据库内容不是可读取的 CC Switch 格式";
  }
}

// Why `providers` is not read, if it is not: only a table of stored values is. Compiling a view over
// views that each join the one below to itself takes time and memory doubling with every level, and
// so do generated columns built from generated columns; the file of CC Switch holds a plain table.
std::optional<std::string> unreadable_providers_table(SqliteDatabase& db) {
  Statement schema = db.prepare("SELECT type, rootpage FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                                "name = 'providers' COLLATE NOCASE");
  if (!schema.step()) return "数据库中没有 providers 表";
  if (schema.converted_text(0) == "view") return "providers 是视图，本程序只读取数据表";
  // A virtual table has no pages of its own: its rows come from a module.
  if (schema.optional_integer(1).value_or(0) <= 0) return "providers 不是普通数据表，本程序只读取数据表";
  std::map<std::string, int64_t> hidden_by_column;
  Statement columns = db.prepare("PRAGMA main.table_xinfo('providers')");
  while (columns.step()) hidden_by_column[ascii_lower(columns.converted_text(1))] = columns.integer(6);
  for (const char* column : {"id", "app_type", "name", "settings_config", "sort_index"}) {
    const auto found = hidden_by_column.find(column);
    if (found == hidden_by_column.end()) return fmt::format("providers 表缺少 {} 列", column);
    // 2: a generated column computed at every read (3, a stored one, is read as it was written).
    if (found->second == 2) return fmt::format("providers 表的 {} 列由表达式计算，本程序只读取存入的值", column);
  }
  return std::nullopt;
}

void scan_cc_switch(const std::filesystem::path& home, ImportScan& scan, std::chrono::milliseconds read_time) {
  const std::filesystem::path file = home / ".cc-switch" / "cc-switch.db";
  if (!source_present(file)) return;
  const std::string display = display_config_path(file, home);
  const auto deadline = std::chrono::steady_clock::now() + read_time;

  // A private copy, with the rows CC Switch committed to its write-ahead log: its own files are only
  // read, never locked, and SQLite writes nothing beside them.
  std::optional<SqlitePrivateCopy> copy;
  std::optional<SqliteDatabase> db;
  try {
    copy.emplace(SqlitePrivateCopy::make(file, SqlitePrivateCopy::default_parent(),
                                         {.max_bytes = kCcSwitchMaxFileBytes, .deadline = deadline}));
    db.emplace(SqliteDatabase::open(copy->database(), SqliteAccess::ReadWrite));
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::Database) {
      std::fprintf(stderr, "orvane: CC Switch database %s: %s\n", display.c_str(), e.detail().c_str());
      scan.warnings.emplace_back("CC Switch 数据库只读打开失败：无法打开数据库文件");
    } else {
      scan.warnings.push_back(fmt::format("CC Switch 数据库只读打开失败：{}", e.detail()));
    }
    return;
  }
  // Closing must not fold the log into the copy: that is work for nothing.
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The file may be made to stall or flood the preview: a schema that takes long to compile, a table
  // of rows whose values are near the limit, columns computed from other columns. The schema is read
  // within the bounds, only a plain table is read, only plain reads are run, of at most one row more
  // than the limit, and all of it within the time left after the copy.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  db->bound_reads({.max_value_bytes = kCcSwitchMaxValueBytes, .max_duration = std::max(left, std::chrono::milliseconds(0))});
  std::optional<Statement> query;
  try {
    if (const std::optional<std::string> refusal = unreadable_providers_table(*db)) {
      scan.warnings.push_back(fmt::format("CC Switch Provider 表读取失败：{}", *refusal));
      return;
    }
    query.emplace(db->prepare("SELECT id, app_type, name, settings_config FROM providers "
                              "WHERE app_type IN ('codex', 'claude', 'gemini') ORDER BY app_type, sort_index, name "
                              "LIMIT ?1"));
    query->bind(1, kCcSwitchMaxRows + 1);
  } catch (const AppError& e) {
    scan.warnings.push_back(fmt::format("CC Switch Provider 表读取失败：{}", cc_switch_failure_text(*db, e, display)));
    return;
  }
  RepeatedWarnings row_warnings(scan.warnings);
  size_t bytes_read = 0;
  size_t cut_rows = 0;
  std::optional<std::string> stopped;  // why the read ended before the last row
  for (size_t rows = 0;; ++rows) {
    try {
      if (!query->step()) break;
    } catch (const AppError& e) {
      stopped = fmt::format("CC Switch Provider 查询失败：{}", cc_switch_failure_text(*db, e, display));
      break;
    }
    if (rows == kCcSwitchMaxRows) {
      stopped = fmt::format("CC Switch Provider 超过 {} 条，只扫描了前 {} 条", kCcSwitchMaxRows, kCcSwitchMaxRows);
      break;
    }
    std::string id, app_type, name, settings_text;
    try {
      id = query->text(0);
      app_type = query->text(1);
      name = query->text(2);
      settings_text = query->text(3);
    } catch (const AppError& e) {
      row_warnings.add(fmt::format("CC Switch Provider 行读取失败：{}", e.detail()));
      continue;
    }
    bytes_read += id.size() + app_type.size() + name.size() + settings_text.size();
    if (bytes_read > kCcSwitchMaxTotalBytes) {
      stopped = fmt::format("CC Switch Provider 数据超过 {} MiB，只扫描了前 {} 条", kCcSwitchMaxTotalBytes >> 20, rows);
      break;
    }
    // Both are cut, whichever is long: neither call may be skipped.
    const bool id_cut = cut_import_text(id);
    const bool name_cut = cut_import_text(name);
    if (id_cut || name_cut) ++cut_rows;
    Json settings;
    try {
      settings = parse_json_text(settings_text);
    } catch (const AppError& e) {
      row_warnings.add(fmt::format("CC Switch Provider“{}”配置无效：{}", name, e.display()));
      continue;
    }
    const std::string locator = fmt::format("{}#providers/{}/{}", display, app_type, id);
    try {
      std::optional<ImportCandidate> candidate;
      if (app_type == "codex") {
        const auto config = settings.is_object() ? settings.find("config") : settings.end();
        const std::string config_text =
            config != settings.end() && config->is_string() ? config->get<std::string>() : std::string();
        const auto auth = settings.is_object() ? settings.find("auth") : settings.end();
        candidate = detect_codex_import(kSourceCcSwitch, locator, name, config_text,
                                        auth != settings.end() ? &*auth : nullptr);
      } else if (app_type == "claude" || app_type == "gemini") {
        candidate = detect_env_import(kSourceCcSwitch, locator, name,
                                      app_type == "claude" ? Provider::Claude : Provider::Gemini, settings);
      }
      if (candidate) scan.candidates.push_back(std::move(*candidate));
    } catch (const std::exception& e) {
      row_warnings.add(fmt::format("CC Switch Provider“{}”扫描失败：{}", name, failure_text(e)));
    }
  }
  row_warnings.finish();
  if (cut_rows > 0) {
    scan.warnings.push_back(fmt::format("{} 条 CC Switch Provider 的名称或 ID 超过 {} 个字符，已截断为前 {} 个字符",
                                        cut_rows, kImportMaxTextChars, kImportMaxTextChars));
  }
  if (stopped) scan.warnings.push_back(std::move(*stopped));
}

void scan_codex_plus_plus(const std::filesystem::path& home, ImportScan& scan) {
  const std::filesystem::path file = home / ".codex-session-delete" / "settings.json";
  if (!source_present(file)) return;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    scan.warnings.push_back(fmt::format("Codex++ 配置元数据读取失败：{}", failure_text(AppError::io(ec.message()))));
    return;
  }
  if (size > kToolFileMaxBytes) {
    scan.warnings.emplace_back("Codex++ 配置文件异常过大，已跳过扫描");
    return;
  }
  Json settings;
  try {
    settings = parse_json_text(read_whole_file(file, kToolFileMaxBytes));
  } catch (const FileRefusedError& e) {
    // It grew past the limit after it was measured.
    if (e.reason() == FileRefusal::TooLarge) {
      scan.warnings.emplace_back("Codex++ 配置文件异常过大，已跳过扫描");
    } else {
      scan.warnings.push_back(fmt::format("Codex++ 配置只读扫描失败：{}", failure_text(e)));
    }
    return;
  } catch (const std::exception& e) {
    scan.warnings.push_back(fmt::format("Codex++ 配置只读扫描失败：{}", failure_text(e)));
    return;
  }
  const auto profiles = settings.is_object() ? settings.find("relayProfiles") : settings.end();
  if (profiles == settings.end() || !profiles->is_array()) return;
  const std::string display = display_config_path(file, home);
  RepeatedWarnings profile_warnings(scan.warnings);
  // Ten MiB of small profiles would be a hundred thousand candidates, and one long name or id would
  // be repeated in every text that shows the candidate: both are bounded as in the other database.
  const size_t scanned = std::min(profiles->size(), kCodexPlusPlusMaxProfiles);
  size_t cut_profiles = 0;
  for (size_t index = 0; index < scanned; ++index) {
    Json& profile = (*profiles)[index];
    bool cut = false;
    for (const char* member : {"name", "id"}) {
      const auto text = profile.is_object() ? profile.find(member) : profile.end();
      if (text != profile.end() && text->is_string()) cut |= cut_import_text(text->get_ref<std::string&>());
    }
    if (cut) ++cut_profiles;
    try {
      if (auto candidate = detect_codex_plus_plus_profile(display, index, profile)) {
        scan.candidates.push_back(std::move(*candidate));
      }
    } catch (const std::exception& e) {
      profile_warnings.add(
          fmt::format("Codex++ Provider“{}”扫描失败：{}", codex_plus_plus_profile_name(profile), failure_text(e)));
    }
  }
  profile_warnings.finish();
  if (cut_profiles > 0) {
    scan.warnings.push_back(fmt::format("{} 条 Codex++ Provider 的名称或 ID 超过 {} 个字符，已截断为前 {} 个字符",
                                        cut_profiles, kImportMaxTextChars, kImportMaxTextChars));
  }
  if (scanned < profiles->size()) {
    scan.warnings.push_back(fmt::format("Codex++ Provider 超过 {} 条，只扫描了前 {} 条", kCodexPlusPlusMaxProfiles,
                                        kCodexPlusPlusMaxProfiles));
  }
}

void scan_live_files(const std::filesystem::path& home, const ImportToolDirs& dirs, ImportScan& scan) {
  auto scan_file = [&](const std::filesystem::path& file, auto&& detect) {
    if (!source_present(file)) return;
    const std::string display = display_config_path(file, home);
    try {
      if (auto candidate = detect(display, read_whole_file(file, kToolFileMaxBytes))) scan.candidates.push_back(std::move(*candidate));
    } catch (const std::exception& e) {
      scan.warnings.push_back(fmt::format("{} 扫描失败：{}", display, failure_text(e)));
    }
  };
  auto dir_or_default = [&](const std::filesystem::path& dir, const char* fallback) {
    return dir.empty() ? home / fallback : dir;
  };
  scan_file(dir_or_default(dirs.codex, ".codex") / "config.toml", [](const std::string& display, const std::string& text) {
    return detect_codex_import(kSourceLive, display, "当前 Codex 配置", text, nullptr);
  });
  scan_file(dir_or_default(dirs.claude, ".claude") / "settings.json",
            [](const std::string& display, const std::string& text) {
              return detect_env_import(kSourceLive, display, "当前 Claude Code 配置", Provider::Claude,
                                       parse_json_text(text));
            });
  scan_file(dir_or_default(dirs.gemini, ".gemini") / ".env", [](const std::string& display, const std::string& text) {
    Json env = Json::object();
    for (const auto& [name, value] : parse_import_dotenv(text)) env[name] = value;
    return detect_env_import(kSourceLive, display, "当前 Gemini CLI 配置", Provider::Gemini, Json{{"env", env}});
  });
}

// What makes two candidates the same connection: tool, endpoint (any case), key and model. Kept as a
// digest so that the set of seen candidates holds no copy of a key, and a long list is sorted out in
// one pass rather than by comparing every pair.
std::string identity_digest(const ImportCandidate& candidate) {
  Sha256Stream digest;
  digest.update_length_prefixed(provider_text(candidate.provider));
  digest.update_length_prefixed(ascii_lower(candidate.endpoint));
  digest.update_length_prefixed(candidate.key.reveal());
  digest.update(candidate.model ? "1" : "0");
  digest.update_length_prefixed(candidate.model.value_or(""));
  return digest.finish_hex();
}

}  // namespace

ImportScan scan_import_sources(const std::filesystem::path& home, const ImportToolDirs& dirs,
                               std::chrono::milliseconds cc_switch_read_time) {
  ImportScan scan;
  scan_cc_switch(home, scan, cc_switch_read_time);
  scan_codex_plus_plus(home, scan);
  scan_live_files(home, dirs, scan);
  std::vector<ImportCandidate> unique;
  std::unordered_set<std::string> seen;
  for (ImportCandidate& candidate : scan.candidates) {
    if (seen.insert(identity_digest(candidate)).second) unique.push_back(std::move(candidate));
  }
  scan.candidates = std::move(unique);
  return scan;
}

ImportScan run_import_scan(const ConfigDirectories& config_dirs) {
  const std::vector<std::filesystem::path> resolved =
      resolve_config_dirs(config_dirs, {Provider::Codex, Provider::Claude, Provider::Gemini});
  ImportToolDirs dirs;
  if (resolved.size() > 0) dirs.codex = resolved[0];
  if (resolved.size() > 1) dirs.claude = resolved[1];
  if (resolved.size() > 2) dirs.gemini = resolved[2];
  try {
    return scan_import_sources(config_dirs.home(), dirs);
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw message_error(fmt::format("配置导入扫描任务异常结束：{}", e.what()));
  }
}

}  // namespace orvane
