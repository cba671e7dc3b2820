/*
 * Reads the desktop app's global state file, collects the thread ids it lists as projectless, and
 * rewrites its known workspace-path members so each path has one normalised spelling and no
 * repeats. The path texts sit in plain members, in arrays, in the keys of label and per-path maps,
 * and in the fields of each thread hint. A plan is returned only when some path changed, and its
 * migrated text keeps the original's line layout and trailing newline. A missing file gives an
 * empty scan, and text that is not JSON gives a warning with no plan.
 */
#include "codex_history/global_state_scan.h"

#include "base/app_error.h"
#include "base/file_read.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "codex_history/history_paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// A text is normalised; an array has each member normalised and loses repeated texts.
bool normalize_paths_value(SortedJson& value) {
  // Strings are normalised and arrays are recursed into; any other value is left as it is and
  // reports no change.
  bool changed = false;
  if (value.is_string()) {
    std::string normalized = normalize_workspace_path(value.get<std::string>());
    if (normalized != value.get_ref<const std::string&>()) {
      value = std::move(normalized);
      changed = true;
    }
  } else if (value.is_array()) {
    // The recursive call comes first so it runs for every member even after `changed` is already
    // true. Example: ["p", "q"] where both normalise to "p" becomes ["p", "p"] here and ["p"]
    // after the pass below.
    for (auto& member : value) changed = normalize_paths_value(member) || changed;
    SortedJson kept = SortedJson::array();
    std::set<std::string> seen;
    for (auto& member : value) {
      // Only strings are de-duplicated, and the first one seen is kept. Nested arrays and other
      // values are always kept.
      if (member.is_string() && !seen.insert(member.get<std::string>()).second) {
        changed = true;
        continue;
      }
      kept.push_back(std::move(member));
    }
    value = std::move(kept);
  }
  return changed;
}

// Keys normalised; of two keys with the same normalised form the first in key order stays.
bool normalize_paths_keys(SortedJson& object) {
  // A value that is not an object is left alone, so callers need not check its type first.
  if (!object.is_object()) return false;
  bool changed = false;
  SortedJson rebuilt = SortedJson::object();
  for (auto& [key, value] : object.items()) {
    const std::string normalized = normalize_workspace_path(key);
    if (normalized != key) changed = true;
    // A later key whose normalised form was already inserted is dropped with its value. This
    // happens even when that later key was itself already in normal form.
    if (rebuilt.contains(normalized)) {
      changed = true;
      continue;
    }
    rebuilt[normalized] = std::move(value);
  }
  object = std::move(rebuilt);
  return changed;
}

SortedJson* state_member(SortedJson& object, const char* name) {
  // Returns a pointer into `object`, so it stays valid only while `object` is not restructured. A
  // value that is not an object finds nothing.
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The normalised document text, or nullopt when nothing changes.
std::optional<std::string> normalize_global_state_text(const std::string& text, SortedJson document) {
  if (!document.is_object()) return std::nullopt;
  bool changed = false;
  for (const char* name : {"electron-saved-workspace-roots", "project-order", "active-workspace-roots"}) {
    if (SortedJson* value = state_member(document, name)) changed = normalize_paths_value(*value) || changed;
  }
  // The label keys are paths, so their keys are normalised rather than their values.
  if (SortedJson* labels = state_member(document, "electron-workspace-root-labels")) {
    changed = normalize_paths_keys(*labels) || changed;
  }
  if (SortedJson* preferences = state_member(document, "open-in-target-preferences"); preferences && preferences->is_object()) {
    if (SortedJson* per_path = state_member(*preferences, "perPath")) changed = normalize_paths_keys(*per_path) || changed;
  }
  if (SortedJson* hints = state_member(document, "thread-workspace-root-hints"); hints && hints->is_object()) {
    // Only hints that are objects are visited. Each of the four path fields is normalised in
    // place.
    for (auto& [key, hint] : hints->items()) {
      if (!hint.is_object()) continue;
      for (const char* name : {"workspaceRoot", "workspace_root", "remoteWorkspaceRoot", "cwd"}) {
        if (SortedJson* value = state_member(hint, name)) changed = normalize_paths_value(*value) || changed;
      }
    }
  }
  // No change means no plan, so the file is not rewritten.
  if (!changed) return std::nullopt;
  try {
    // An original with any line break is written back indented by two spaces, and a one-line
    // original is written compact. Strict dumping throws on text that is not valid UTF-8 instead
    // of replacing it.
    const bool multi_line = text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
    std::string out = document.dump(multi_line ? 2 : -1, ' ', false, SortedJson::error_handler_t::strict);
    if (text.ends_with("\n")) out += "\n";
    return out;
  } catch (const SortedJson::exception& e) {
    throw AppError::json(e.what());
  }
}

}  // namespace

GlobalStateScan scan_global_state(const fs::path& codex_home) {
  GlobalStateScan scan;
  const fs::path path = codex_home / ".codex-global-state.json";
  std::error_code ec;
  // A path that is absent, is not a regular file, or cannot be checked all give an empty scan with
  // no warning.
  if (!fs::is_regular_file(path, ec)) return scan;
  const std::string text = read_whole_file(path, kToolFileMaxBytes);
  if (utf8_fault(text)) throw AppError::io("内容不是有效的 UTF-8");
  std::optional<SortedJson> parsed = try_parse_sorted_json(text);
  // Without parsed JSON, no projectless ids are collected and no plan is made.
  if (!parsed) {
    scan.warning = "Codex 全局工作区状态不是有效 JSON；已跳过路径规范化，未覆盖原文件。";
    return scan;
  }
  SortedJson document = std::move(*parsed);
  if (document.is_object()) {
    // The ids are read before normalisation. Members of the list that are not strings are skipped.
    if (const auto ids = document.find("projectless-thread-ids"); ids != document.end() && ids->is_array()) {
      for (const auto& id : *ids) {
        if (id.is_string()) scan.projectless_thread_ids.insert(id.get<std::string>());
      }
    }
  }
  if (auto migrated = normalize_global_state_text(text, std::move(document))) {
    // The plan keeps the exact original text beside the migrated one, and the file's modification
    // time as it was at scan time.
    scan.plan = GlobalStatePlan{path, std::move(text), std::move(*migrated), file_modified_time(path)};
  }
  return scan;
}

}  // namespace orvane
