#pragma once
// A model list document, as a group's own API endpoint answers it and as the Codex tool caches it,
// read into the models the page offers: best-placed first, one entry per model id.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace orvane {

struct ModelReasoningLevel {
  std::string effort;
  std::optional<std::string> description;

  bool operator==(const ModelReasoningLevel&) const = default;
};

struct ConnectionModelOption {
  std::string id;
  std::string display_name;
  std::optional<std::string> description;
  std::vector<ModelReasoningLevel> reasoning_levels;
  std::optional<std::string> default_reasoning_level;

  bool operator==(const ConnectionModelOption&) const = default;
};

inline constexpr std::string_view kModelCatalogUnreadable = "模型目录响应缺少 models 或 data 数组";

// The entries of `models` (or, when that member is absent, `data`), sorted stably by priority
// ascending, created descending, position ascending, keeping the first entry of each id. Throws
// AppError Message kModelCatalogUnreadable when the chosen member is not an array.
std::vector<ConnectionModelOption> parse_model_catalog(const Json& document);

}  // namespace orvane
