/*
 * Each detector gathers endpoint, key and model from its format's known members in a fixed order
 * of fallbacks, trimming the text as it goes. It drops loopback endpoints and the proxy
 * placeholder key through shared checks, and returns nullopt when either the endpoint or the key
 * is unusable. Codex TOML goes through read_codex_config whether it comes from a file, a CC Switch
 * row or a Codex++ profile. The .env parser turns Gemini text into variables that the caller wraps
 * as an env object for detect_env_import.
 */
#include "importing/import_detection.h"

#include <array>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "provider_adapter/toml_document.h"

namespace orvane {
namespace {

// An absent, non-string or non-object value gives nullopt, but blank text gives an empty string.
// Callers that fall back only on nullopt stop at a blank value, so non_empty wraps the reads where
// a fallback should continue.
std::optional<std::string> trimmed_text(const Json& object, std::string_view member) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(member);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string(trim_white_space(it->get_ref<const std::string&>()));
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Only string nodes count; a number or table at that key is treated as absent.
std::optional<std::string> toml_text(const toml::node_view<const toml::node>& node) {
  if (const auto* text = node.as_string()) return std::string(trim_white_space(text->get()));
  return std::nullopt;
}

// What a Codex configuration text says about its provider.
struct CodexProviderConfig {
  std::optional<std::string> base_url;
  std::optional<std::string> bearer_token;
  std::optional<std::string> model;
};

// The model is read even without a provider. The provider's table is found by name: model_provider
// = "relay" reads [model_providers.relay].
CodexProviderConfig read_codex_config(std::string_view text) {
  const toml::table document = parse_toml_document(text);
  const toml::node_view<const toml::node> root(document);
  CodexProviderConfig config;
  config.model = non_empty(toml_text(root["model"]));
  const std::optional<std::string> provider = toml_text(root["model_provider"]);
  if (!provider) return config;
  const auto table = root["model_providers"][*provider];
  if (!table.is_table()) return config;
  config.base_url = toml_text(table["base_url"]);
  config.bearer_token = toml_text(table["experimental_bearer_token"]);
  return config;
}

// Loopback URLs are local proxies, not this service, so they never become candidates.
bool usable_endpoint(const std::optional<std::string>& url) { return url && !url->empty() && !is_loopback_base_url(*url); }

bool usable_key(const std::optional<std::string>& key) { return key && !key->empty() && *key != kProxyManagedKey; }

// Accepts ASCII letters, digits and underscore; a leading digit is allowed.
bool valid_variable_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<ImportCandidate> detect_codex_import(std::string_view source_kind, std::string_view locator,
                                                   std::string_view name, std::string_view config_toml,
                                                   const Json* auth) {
  // Blank text returns before parsing, so an empty config yields no candidate rather than a TOML
  // error.
  if (trim_white_space(config_toml).empty()) return std::nullopt;
  const CodexProviderConfig config = read_codex_config(config_toml);
  std::optional<std::string> key = config.bearer_token;
  // The bearer token wins over auth. A blank token is an empty string, not absent, so auth is not
  // read and usable_key then rejects the key.
  if (!key && auth) key = trimmed_text(*auth, "OPENAI_API_KEY");
  if (!usable_endpoint(config.base_url) || !usable_key(key)) return std::nullopt;
  return make_import_candidate(source_kind, locator, name, Provider::Codex, *config.base_url, *key, config.model);
}

std::optional<ImportCandidate> detect_env_import(std::string_view source_kind, std::string_view locator,
                                                 std::string_view name, Provider provider, const Json& settings) {
  const Json* variables = nullptr;
  if (settings.is_object()) {
    const auto env = settings.find("env");
    // When env is missing or not an object, the settings object itself is read as the variables.
    variables = env != settings.end() && env->is_object() ? &*env : &settings;
  }
  if (!variables) throw message_error("Provider 配置缺少 env 对象");

  const bool claude = provider == Provider::Claude;
  const std::optional<std::string> base_url =
      trimmed_text(*variables, claude ? "ANTHROPIC_BASE_URL" : "GOOGLE_GEMINI_BASE_URL");
  static constexpr std::array<std::string_view, 2> kClaudeKeys = {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY"};
  static constexpr std::array<std::string_view, 2> kGeminiKeys = {"GEMINI_API_KEY", "GOOGLE_API_KEY"};
  std::optional<std::string> key;
  // The first non-blank variable wins: ANTHROPIC_AUTH_TOKEN before ANTHROPIC_API_KEY, and
  // GEMINI_API_KEY before GOOGLE_API_KEY.
  for (const std::string_view variable : claude ? kClaudeKeys : kGeminiKeys) {
    key = non_empty(trimmed_text(*variables, variable));
    if (key) break;
  }
  if (!usable_endpoint(base_url) || !usable_key(key)) return std::nullopt;
  std::optional<std::string> model = non_empty(trimmed_text(*variables, claude ? "ANTHROPIC_MODEL" : "GEMINI_MODEL"));
  return make_import_candidate(source_kind, locator, name, provider, *base_url, *key, std::move(model));
}

std::string codex_plus_plus_profile_name(const Json& profile) {
  return non_empty(trimmed_text(profile, "name")).value_or("Codex++ Provider");
}

std::optional<ImportCandidate> detect_codex_plus_plus_profile(std::string_view locator_base, size_t index,
                                                              const Json& profile) {
  const std::string name = codex_plus_plus_profile_name(profile);
  const std::optional<std::string> id = non_empty(trimmed_text(profile, "id"));
  // Without an id the index is used instead: base "settings.json" with index 2 gives
  // "settings.json#relayProfiles/profile-2". The locator is hashed into the fingerprint, so an
  // id-less profile's fingerprint changes when it moves in the list.
  const std::string locator =
      fmt::format("{}#relayProfiles/{}", locator_base, id ? *id : fmt::format("profile-{}", index));

  const std::optional<std::string> mode = profile.is_object() && profile.contains("relayMode") &&
                                                  profile["relayMode"].is_string()
                                              ? std::optional(profile["relayMode"].get<std::string>())
                                              : std::nullopt;
  // A missing or any other mode goes on. Official mode goes on only when officialMixApiKey is the
  // boolean true.
  if (mode == "aggregate") return std::nullopt;
  if (mode == "official") {
    const auto mix = profile.find("officialMixApiKey");
    if (mix == profile.end() || !mix->is_boolean() || !mix->get<bool>()) return std::nullopt;
  }

  CodexProviderConfig config;
  if (profile.is_object()) {
    const auto contents = profile.find("configContents");
    if (contents != profile.end() && contents->is_string() &&
        !trim_white_space(contents->get_ref<const std::string&>()).empty()) {
      config = read_codex_config(contents->get_ref<const std::string&>());
    }
  }

  std::optional<std::string> profile_url = trimmed_text(profile, "upstreamBaseUrl");
  // baseUrl is read only when upstreamBaseUrl is absent or not a string. A blank or loopback
  // profile URL falls back to the config's base_url.
  if (!profile_url) profile_url = trimmed_text(profile, "baseUrl");
  std::optional<std::string> endpoint;
  if (profile_url && !profile_url->empty() && !is_loopback_base_url(*profile_url)) {
    endpoint = profile_url;
  } else if (usable_endpoint(config.base_url)) {
    endpoint = config.base_url;
  }

  std::optional<std::string> key = config.bearer_token;
  if (!key) {
    const auto auth = profile.is_object() ? profile.find("authContents") : profile.end();
    if (auth != profile.end() && auth->is_string() && !trim_white_space(auth->get_ref<const std::string&>()).empty()) {
      // Unparseable authContents is ignored, leaving apiKey as the last source of the key.
      const std::optional<Json> parsed = try_parse_json(auth->get_ref<const std::string&>());
      if (parsed) key = trimmed_text(*parsed, "OPENAI_API_KEY");
    }
  }
  if (!key) key = trimmed_text(profile, "apiKey");
  if (!endpoint || !usable_key(key)) return std::nullopt;

  // The model comes from the config first, then testModel, then model.
  std::optional<std::string> model = config.model;
  if (!model) model = non_empty(trimmed_text(profile, "testModel"));
  if (!model) model = non_empty(trimmed_text(profile, "model"));
  return make_import_candidate(kSourceCodexPlusPlus, locator, name, Provider::Codex, *endpoint, *key, std::move(model));
}

std::map<std::string, std::string> parse_import_dotenv(std::string_view text) {
  std::map<std::string, std::string> variables;
  size_t number = 0;
  size_t start = 0;
  // The <= test lets a last line without a newline be read. After a trailing newline, one empty
  // line is read and skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The count includes blank and comment lines, so error messages name the file's real line
    // number.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The line is split at the first '=', so "A=b=c" gives A the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) throw message_error(fmt::format(".env 第 {} 行缺少 '='", number));
    const std::string_view variable = trim_white_space(line.substr(0, equals));
    if (!valid_variable_name(variable)) throw message_error(fmt::format(".env 第 {} 行变量名无效", number));
    std::string_view value = trim_white_space(line.substr(equals + 1));
    // Quotes are stripped only when both ends carry the same quote character. "'x y'" gives x y,
    // while "'x" is kept as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A repeated variable is overwritten, so the last line wins.
    variables[std::string(variable)] = std::string(value);
  }
  return variables;
}

}  // namespace orvane
