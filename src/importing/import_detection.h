#pragma once
// Recognising a configuration of this relay service in one source entry: a Codex config.toml (with
// its auth.json), an environment of Claude Code or the Gemini CLI, a relay profile of Codex++, and
// the .env text of the Gemini CLI. Local proxies and keys managed by another proxy are not offered.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "importing/import_candidate.h"

namespace orvane {

// The key text a proxy writes in place of a real key.
inline constexpr std::string_view kProxyManagedKey = "PROXY_MANAGED";

// The provider table that `model_provider` names: its `base_url` and `experimental_bearer_token`,
// else `auth`'s OPENAI_API_KEY. Blank text is no candidate; a TOML fault throws AppError Toml.
std::optional<ImportCandidate> detect_codex_import(std::string_view source_kind, std::string_view locator,
                                                   std::string_view name, std::string_view config_toml,
                                                   const Json* auth);

// The variables are `env` of the settings, or the settings themselves; throws "Provider 配置缺少 env 对象"
// when neither is an object.
std::optional<ImportCandidate> detect_env_import(std::string_view source_kind, std::string_view locator,
                                                 std::string_view name, Provider provider, const Json& settings);

// One element of the Codex++ `relayProfiles` list at `index`; `locator_base` is the settings file's
// display path. Aggregate profiles, and official ones that do not mix in an API key, are skipped.
std::optional<ImportCandidate> detect_codex_plus_plus_profile(std::string_view locator_base, size_t index,
                                                              const Json& profile);
// The profile's display name: its trimmed `name`, else "Codex++ Provider".
std::string codex_plus_plus_profile_name(const Json& profile);

// Variables of a Gemini CLI .env text: later lines win; quotes around a value are removed without
// escape processing. Throws ".env 第 {} 行缺少 '='" or ".env 第 {} 行变量名无效".
std::map<std::string, std::string> parse_import_dotenv(std::string_view text);

}  // namespace orvane
