#pragma once
// The managed tools.
#include <array>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace orvane {

enum class Provider { Codex, Claude, Gemini };

inline constexpr std::array kAllProviders = {Provider::Codex, Provider::Claude, Provider::Gemini};
inline constexpr size_t kProviderCount = kAllProviders.size();

// One value per tool, indexed by provider_index.
template <typename T>
using PerProvider = std::array<T, kProviderCount>;

// "codex", "claude", "gemini".
std::string_view provider_text(Provider provider);
// "Codex", "Claude Code", "Gemini CLI".
std::string_view provider_display_name(Provider provider);
std::optional<Provider> parse_provider(std::string_view text);
constexpr size_t provider_index(Provider provider) { return static_cast<size_t>(provider); }

// Reads a Provider the way stored and received JSON spells it: the text, or an object whose only key is
// the text (its value must be null). Throws JsonReadError with the reader's message otherwise.
Provider provider_from_json(const Json& value);
inline Json provider_to_json(Provider provider) { return Json(std::string(provider_text(provider))); }

}  // namespace orvane
