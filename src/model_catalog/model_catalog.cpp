/*
 * Reads a model list document into ranked options with no repeated ids. Each array element goes
 * through read_entry, which tries alternative member names (snake_case, then camelCase) and drops
 * elements without a usable id. The entries are then stably sorted, and only the first of each id
 * is kept, so the best-ranked duplicate wins.
 */
#include "model_catalog/model_catalog.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "base/app_error.h"
#include "base/text.h"

namespace orvane {
namespace {

// The first of `names` whose value is a JSON string, trimmed; an empty result is none and ends the
// search, so a later member never stands in for a blank earlier one.
std::optional<std::string> first_text_member(const Json& entry, std::initializer_list<std::string_view> names) {
  // Names that are absent or hold a non-string are skipped. With {"slug": " ", "id": "x"} the
  // result is none, not "x".
  for (const std::string_view name : names) {
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) continue;
    const std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

// An integer within the signed 64-bit range, else `fallback` (absent, fractions, texts, too large).
int64_t integer_member(const Json& entry, std::string_view name, int64_t fallback) {
  const auto it = entry.find(name);
  // Non-integers such as 7.5 or "7" fall back, as do unsigned values above the int64_t maximum.
  if (it == entry.end() || !it->is_number_integer()) return fallback;
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fallback;
  }
  return it->get<int64_t>();
}

std::vector<ModelReasoningLevel> reasoning_levels(const Json& entry) {
  const Json* levels = nullptr;
  // The first of the two names that is present decides, even if its value is not an array. A
  // snake_case member holding null therefore hides a camelCase array and yields no levels.
  for (const std::string_view name : {"supported_reasoning_levels", "supportedReasoningLevels"}) {
    if (const auto it = entry.find(name); it != entry.end()) {
      levels = &*it;
      break;
    }
  }
  std::vector<ModelReasoningLevel> out;
  if (!levels || !levels->is_array()) return out;
  for (const Json& item : *levels) {
    // A string item becomes an effort with no description. An object item needs a non-blank
    // "effort", or else an "id". Items of any other kind are skipped.
    if (item.is_string()) {
      const std::string_view effort = trim_white_space(item.get_ref<const std::string&>());
      if (!effort.empty()) out.push_back({std::string(effort), std::nullopt});
    } else if (item.is_object()) {
      std::optional<std::string> effort = first_text_member(item, {"effort", "id"});
      if (!effort) continue;
      out.push_back({std::move(*effort), first_text_member(item, {"description"})});
    }
  }
  return out;
}

struct RankedEntry {
  ConnectionModelOption option;
  int64_t priority;
  int64_t created;
};

std::optional<RankedEntry> read_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  std::optional<std::string> id = first_text_member(entry, {"slug", "id", "name"});
  if (!id) return std::nullopt;
  // "models/abc" becomes "abc". The bare prefix "models/" leaves an empty id, and that entry is
  // dropped.
  if (id->starts_with("models/")) id->erase(0, 7);
  if (id->empty()) return std::nullopt;
  RankedEntry ranked;
  // The display name defaults to the id, and it is read before the id is moved out of the
  // optional.
  ranked.option.display_name = first_text_member(entry, {"display_name", "displayName"}).value_or(*id);
  ranked.option.id = std::move(*id);
  ranked.option.description = first_text_member(entry, {"description"});
  ranked.option.reasoning_levels = reasoning_levels(entry);
  ranked.option.default_reasoning_level = first_text_member(entry, {"default_reasoning_level", "defaultReasoningLevel"});
  // A missing priority sorts after any given one. A missing created counts as 0, so it sorts after
  // any positive timestamp among equal priorities.
  ranked.priority = integer_member(entry, "priority", std::numeric_limits<int64_t>::max());
  ranked.created = integer_member(entry, "created", 0);
  return ranked;
}

}  // namespace

std::vector<ConnectionModelOption> parse_model_catalog(const Json& document) {
  const Json* list = nullptr;
  if (document.is_object()) {
    const auto models = document.find("models");
    // "models" wins whenever it is present, even if it is not an array; "data" is consulted only
    // when "models" is absent.
    const auto it = models != document.end() ? models : document.find("data");
    if (it != document.end()) list = &*it;
  }
  if (!list || !list->is_array()) throw message_error(kModelCatalogUnreadable);

  // The position in the array is the last tie-breaker, so a stable sort keeps it without storing it.
  std::vector<RankedEntry> entries;
  for (const Json& element : *list) {
    if (auto entry = read_entry(element)) entries.push_back(std::move(*entry));
  }
  // Example: A (priority 1), B (no priority, created 9) and C (no priority, created 5) sort as A,
  // B, C. With both keys equal, the original array order stands.
  std::stable_sort(entries.begin(), entries.end(), [](const RankedEntry& a, const RankedEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.created > b.created;
  });
  std::vector<ConnectionModelOption> out;
  std::unordered_set<std::string> kept;
  // Because entries are already sorted, the best-ranked entry of each id is the one kept.
  for (RankedEntry& entry : entries) {
    if (kept.insert(entry.option.id).second) out.push_back(std::move(entry.option));
  }
  return out;
}

}  // namespace orvane
