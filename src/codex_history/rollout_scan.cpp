#include "codex_history/rollout_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_parse.h"
#include "codex_history/directory_listing.h"
#include "codex_history/line_reader.h"
#include "codex_history/rollout_record_fields.h"
#include "base/sha256.h"
#include "base/text.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool is_rollout_name(const std::string& name) {
  return name.size() >= 14 && name.starts_with("rollout-") && name.ends_with(".jsonl") && !utf8_fault(name);
}

// Path order, component by component, is the order of a walk that takes each directory's entries by
// name: so only the entries of the directories on the way down are held, never the list of all files.
void walk(const fs::path& dir, const std::function<void(const fs::path&)>& visit) {
  std::vector<std::pair<std::string, bool>> entries;  // name, whether it is a directory
  for_each_directory_entry(dir, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) throw AppError::io(ec.message());
    if (fs::is_symlink(status)) return;
    std::string name = entry.path().filename().native();
    if (fs::is_directory(status)) {
      entries.emplace_back(std::move(name), true);
    } else if (fs::is_regular_file(status) && is_rollout_name(name)) {
      entries.emplace_back(std::move(name), false);
    }
  });
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, directory] : entries) {
    if (directory) {
      walk(dir / name, visit);
    } else {
      visit(dir / name);
    }
  }
}

bool contains(std::string_view text, std::string_view needle) {
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::string_view line_ending(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with("\n")) return "\n";
  return {};
}

// What one parsed rollout record says, whichever way it was read.
struct RecordFacts {
  bool user_input = false;
  bool session_meta = false;
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::string provider;  // empty when missing or not a text
};

RecordFacts facts_of(const RolloutRecordFields& fields) {
  RecordFacts facts;
  if (!fields.object || !fields.type) return facts;
  if (*fields.type == "event_msg") {
    facts.user_input = fields.payload_object &&
                       (fields.payload_type == std::string_view("user_message") ||
                        fields.payload_type == std::string_view("user_input"));
    return facts;
  }
  if (*fields.type != "session_meta" || !fields.payload_object) return facts;
  facts.session_meta = true;
  if (fields.id) facts.id = std::string(*fields.id);
  if (fields.cwd) facts.cwd = std::string(*fields.cwd);
  if (fields.model_provider) facts.provider = std::string(*fields.model_provider);
  return facts;
}

RecordFacts facts_of(const SortedJson& value) {
  RecordFacts facts;
  if (!value.is_object()) return facts;
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return facts;
  const auto payload = value.find("payload");
  if (*type == "event_msg") {
    if (payload != value.end() && payload->is_object()) {
      const auto kind = payload->find("type");
      facts.user_input = kind != payload->end() && (*kind == "user_message" || *kind == "user_input");
    }
    return facts;
  }
  if (*type != "session_meta" || payload == value.end() || !payload->is_object()) return facts;
  facts.session_meta = true;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = payload->find(name);
    if (it == payload->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  facts.id = text("id");
  facts.cwd = text("cwd");
  facts.provider = text("model_provider").value_or("");
  return facts;
}

// The members of a record: from the quick pass over its text, or, where that is unsure, from the
// full parse. A line that is not JSON says nothing.
RecordFacts read_record(std::string_view body) {
  if (const auto fields = scan_rollout_record(body)) return facts_of(*fields);
  return facts_of(try_parse_sorted_json(body).value_or(SortedJson()));
}

struct FileHead {
  std::string id;
  std::optional<std::string> cwd;
};

}  // namespace

void for_each_rollout_file(const fs::path& codex_home, const std::function<void(const fs::path&)>& visit) {
  // The two trees are siblings: in path order "archived_sessions" comes first.
  for (const char* name : {"archived_sessions", "sessions"}) {
    const fs::path dir = codex_home / name;
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (ec || !fs::exists(status)) continue;
    walk(dir, visit);
  }
}

std::vector<fs::path> discover_rollout_files(const fs::path& codex_home) {
  std::vector<fs::path> files;
  for_each_rollout_file(codex_home, [&](const fs::path& path) { files.push_back(path); });
  return files;
}

std::string rewrite_session_meta(const SortedJson& object, const std::string& target) {
  SortedJson copy = object;
  copy["payload"]["model_provider"] = target;
  try {
    return copy.dump(-1, ' ', false, SortedJson::error_handler_t::strict);
  } catch (const SortedJson::exception& e) {
    throw AppError::json(e.what());
  }
}

std::string migrate_session_meta_line(std::string_view line, const std::string& target) {
  const std::string_view ending = line_ending(line);
  const SortedJson value = try_parse_sorted_json(line.substr(0, line.size() - ending.size())).value_or(SortedJson());
  if (!value.is_object() || !value.contains("payload") || !value["payload"].is_object()) {
    throw AppError::json("session_meta line is no longer an object");
  }
  std::string out = rewrite_session_meta(value, target);
  out += ending;
  return out;
}

RolloutScan scan_rollouts(const fs::path& codex_home, const std::string& target, SnapshotTokenHash& token,
                          SegmentStore* store) {
  RolloutScan scan;
  for_each_rollout_file(codex_home, [&](const fs::path& path) {
    ++scan.files_scanned;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      const int error = errno;
      if (error == EACCES || error == EPERM || error == 32 || error == 33) {
        scan.skipped_locked_files.push_back(display_relative_to_parent(path, codex_home));
        return;
      }
      throw AppError::io_errno(error);
    }
    LineReader reader(fd.get());
    Sha256Stream digest;
    RolloutPlan plan;
    plan.path = path;
    bool user_input = false;
    bool encrypted = false;
    std::vector<FileHead> file_heads;
    std::vector<std::pair<uint64_t, std::string>> originals;  // this file's changed lines, for the token
    std::string_view line;
    for (uint64_t index = 0; reader.next(line); ++index) {
      digest.update(line);
      if (auto fault = utf8_fault(line)) {
        throw AppError::io(fmt::format("{} 不是有效 UTF-8：{}", path_text(path), *fault));
      }
      if (!encrypted && contains(line, "\"encrypted_content\"")) encrypted = true;
      const std::string_view ending = line_ending(line);
      const std::string_view body(line.data(), line.size() - ending.size());
      const bool meta = contains(body, "session_meta");
      const bool maybe_input = !user_input && contains(body, "event_msg") &&
                               (contains(body, "user_message") || contains(body, "user_input"));
      if (!meta && !maybe_input) continue;
      RecordFacts record = read_record(body);
      if (record.user_input) user_input = true;
      if (!record.session_meta) continue;
      if (record.id) {
        std::string trimmed(trim_white_space(*record.id));
        if (!trimmed.empty()) {
          FileHead head{std::move(trimmed), std::nullopt};
          if (record.cwd) {
            std::string normalized = normalize_workspace_path(*record.cwd);
            if (!normalized.empty()) head.cwd = std::move(normalized);
          }
          file_heads.push_back(std::move(head));
        }
      }
      if (record.provider == target) continue;
      LineChangeRecord change;
      change.index = index;
      change.source_provider = record.provider.empty() ? kMissingProvider : record.provider;
      // Only an apply writes the line: a preview neither keeps its text nor rewrites it (writing a
      // parsed object again cannot fail, its strings came out of valid UTF-8). Both texts go to the
      // store, so that the backup and the rewrite need not parse the line again.
      if (store != nullptr) {
        const std::string migrated = migrate_session_meta_line(line, target);
        change.original_digest = sha256_hex(line);
        change.migrated_digest = sha256_hex(migrated);
        change.original = store->put(line);
        change.migrated = store->put(migrated);
      }
      plan.lines.push_back(std::move(change));
      originals.emplace_back(index, std::string(line));
    }
    plan.fingerprint = digest.finish_hex();
    if (!plan.lines.empty()) token.add_rollout(path, plan.fingerprint, originals);
    for (const auto& head : file_heads) scan.heads.add(head.id, head.cwd, user_input);
    if (!plan.lines.empty()) {
      ++scan.files_to_change;
      scan.lines_to_change += plan.lines.size();
      for (const auto& change : plan.lines) ++scan.lines_by_provider[change.source_provider];
      if (encrypted) ++scan.encrypted_content_files;
      if (store != nullptr) {
        plan.modified = file_modified_time(path);
        scan.rollouts.add(plan, *store);
      }
    }
  });
  scan.heads.finish();
  return scan;
}

}  // namespace orvane
