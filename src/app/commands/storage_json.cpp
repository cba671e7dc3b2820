/*
 * Produces the page's form of the Codex storage results. The inventory can hold thousands of
 * sessions, so it is written by hand into one JSON text with a fixed key order. Session-action and
 * cache-cleanup results are small and are built as JSON objects, sharing one helper for their
 * failure lists.
 */
#include "app/commands/storage_json.h"

#include <fmt/format.h>

#include "app/commands/json_values.h"
#include "base/json_string_writer.h"
#include "base/text.h"

namespace orvane {

namespace {

// Each failure becomes an {id, message} object, and no failures yield an empty array.
Json failures_json(const std::vector<CodexStorageFailure>& failures) {
  Json out = Json::array();
  for (const auto& f : failures) out.push_back({{"id", f.id}, {"message", f.message}});
  return out;
}

}  // namespace

std::string inventory_page_text(const CodexStorageInventory& inventory) {
  // Thousands of sessions: written straight into one text, as the page's bridge would print a tree of
  // them (compact, members in order, texts as the JSON library escapes them), without building that tree.
  std::string out;
  // Reserves about 200 bytes per session plus 256 for the rest; for example, 1000 sessions reserve
  // 200256 bytes. A longer output still grows the string as usual.
  out.reserve(256 + inventory.sessions.size() * 200);
  const auto text = [&](std::string_view value) {
    // The texts come from file names and databases; bytes that are not UTF-8 are replaced, as the
    // bridge replaces them.
    if (is_valid_utf8(value)) {
      // append_json_string writes the quotes as well as the escaped text, because the key prefixes
      // end at the colon.
      append_json_string(out, value);
    } else {
      append_json_string(out, utf8_lossy(value));
    }
  };
  // An absent optional is written as the bare null literal, matching value_or_null in the
  // tree-built forms.
  const auto text_or_null = [&](const std::optional<std::string>& value) {
    if (value) {
      text(*value);
    } else {
      out += "null";
    }
  };
  const auto boolean = [&](bool value) { out += value ? "true" : "false"; };
  // Numbers are written in decimal with no quotes. A uint64_t keeps every byte count exact in the
  // text.
  const auto number = [&](uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); };

  out += "{\"scannedAt\":";
  text(inventory.scanned_at);
  out += ",\"codexRunning\":";
  boolean(inventory.codex_running);
  out += ",\"cliAvailable\":";
  boolean(inventory.cli_available);
  out += ",\"cliVersion\":";
  text_or_null(inventory.cli_version);
  out += ",\"activeBytes\":";
  number(inventory.active_bytes);
  out += ",\"archivedBytes\":";
  number(inventory.archived_bytes);
  out += ",\"sessions\":[";
  for (size_t i = 0; i < inventory.sessions.size(); ++i) {
    const CodexStoredSession& s = inventory.sessions[i];
    // The first element opens without a comma and each later one with a leading comma, so an empty
    // list prints as [].
    out += i == 0 ? "{\"id\":" : ",{\"id\":";
    text(s.id);
    out += ",\"title\":";
    text(s.title);
    out += ",\"projectPath\":";
    text_or_null(s.project_path);
    out += ",\"updatedAt\":";
    text(s.updated_at);
    out += ",\"sizeBytes\":";
    number(s.size_bytes);
    out += ",\"archived\":";
    boolean(s.archived);
    out += '}';
  }
  out += "],\"cacheTargets\":[";
  for (size_t i = 0; i < inventory.cache_targets.size(); ++i) {
    const CodexCacheTarget& t = inventory.cache_targets[i];
    out += i == 0 ? "{\"id\":" : ",{\"id\":";
    text(t.id);
    out += ",\"label\":";
    text(t.label);
    out += ",\"description\":";
    text(t.description);
    out += ",\"kind\":";
    text(t.kind);
    out += ",\"sizeBytes\":";
    number(t.size_bytes);
    out += ",\"fileCount\":";
    number(t.file_count);
    out += '}';
  }
  out += "],\"warnings\":[";
  for (size_t i = 0; i < inventory.warnings.size(); ++i) {
    // Warnings follow the same comma rule through an explicit check, since they are bare strings.
    if (i > 0) out += ',';
    text(inventory.warnings[i]);
  }
  // Closes the warnings array and then the top-level object.
  out += "]}";
  return out;
}

Json to_json(const CodexSessionActionResult& result) {
  Json out = Json::object();
  // The action enum is sent as its text form.
  out["action"] = codex_session_action_text(result.action);
  out["succeededSessionIds"] = result.succeeded_session_ids;
  out["failures"] = failures_json(result.failures);
  return out;
}

Json to_json(const CodexCacheCleanupResult& result) {
  Json out = Json::object();
  out["cleanedTargetIds"] = result.cleaned_target_ids;
  // reclaimedBytes is a number placed by the JSON library, not by the hand writer above.
  out["reclaimedBytes"] = result.reclaimed_bytes;
  out["failures"] = failures_json(result.failures);
  return out;
}

}  // namespace orvane
