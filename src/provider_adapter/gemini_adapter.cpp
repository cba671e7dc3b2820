/*
 * Decides, from .env and settings.json, whether the Gemini CLI runs on a managed connection, the
 * official API key, Google OAuth, an outside setup or nothing, and renders both files for a
 * switch. Both render methods read each file together with its fingerprint. They rewrite only the
 * three managed variables through write_dotenv and only security.auth.selectedType in
 * settings.json. Each then passes the pair through validate_prepared_config before returning it.
 * Inspection reports unreadable or malformed files as Invalid, whereas detect_official_login
 * ignores such failures and falls through to its OAuth checks.
 */
#include "provider_adapter/gemini_adapter.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/dotenv.h"
#include "provider_adapter/login_probes.h"
#include "base/text.h"

namespace orvane {
namespace {

constexpr const char* kBaseUrlVariable = "GOOGLE_GEMINI_BASE_URL";
constexpr const char* kApiKeyVariable = "GEMINI_API_KEY";
constexpr const char* kModelVariable = "GEMINI_MODEL";
constexpr std::string_view kApiKeyType = "gemini-api-key";

using Variables = std::map<std::string, std::string>;

// An absent name gives none; a present value is passed through trimmed_option, so callers compare
// trimmed text.
std::optional<std::string> variable(const Variables& variables, const char* name) {
  const auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return trimmed_option(it->second);
}

// Blank text is an empty object; anything else must be a JSON object.
SortedJson read_settings_text(const std::string& text, std::string_view label) {
  if (is_blank(text)) return SortedJson::object();
  SortedJson settings = parse_json_settings(text);
  if (!settings.is_object()) throw message_error(fmt::format("{} 顶层必须是对象", label));
  return settings;
}

std::optional<std::string> selected_type(const SortedJson& settings) {
  // A JSON exception while following the pointer is treated as no selected type rather than as an
  // error.
  static const SortedJson::json_pointer kPointer("/security/auth/selectedType");
  try {
    if (!settings.contains(kPointer)) return std::nullopt;
    return json_text_value(&settings.at(kPointer));
  } catch (const SortedJson::exception&) {
    return std::nullopt;
  }
}

// Missing security and auth objects are created, but an existing value of another type raises an
// error instead of being replaced, so user data is never overwritten.
void set_selected_type(SortedJson& settings, std::string_view type) {
  if (!settings.is_object()) throw message_error("Gemini settings.json 顶层必须是对象");
  if (!settings.contains("security")) settings["security"] = SortedJson::object();
  auto& security = settings["security"];
  if (!security.is_object()) throw message_error("Gemini settings.json 的 security 必须是对象");
  if (!security.contains("auth")) security["auth"] = SortedJson::object();
  auto& auth = security["auth"];
  if (!auth.is_object()) throw message_error("Gemini settings.json 的 security.auth 必须是对象");
  auth["selectedType"] = std::string(type);
}

// Trimmed and without trailing "/", equal to the official endpoint ignoring ASCII case.
bool is_official_gemini_endpoint(std::string_view base_url) {
  const std::string_view trimmed = without_trailing_slashes(trim_white_space(base_url));
  if (trimmed.size() != kGoogleGeminiEndpoint.size()) return false;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(trimmed[i]) != lower(kGoogleGeminiEndpoint[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::filesystem::path> GeminiAdapter::managed_paths() const { return {env_path(), settings_path()}; }

std::string GeminiAdapter::shown_paths() const {
  return fmt::format("{} · {}", display_config_path(env_path(), home_dir()),
                     display_config_path(settings_path(), home_dir()));
}

// An unreadable or malformed file counts as empty here, so detection still reaches the keychain
// and OAuth checks below.
bool GeminiAdapter::detect_official_login() const {
  Variables variables;
  try {
    variables = parse_dotenv(read_config_file(env_path()).text.value_or(""));
  } catch (const std::exception&) {
  }
  std::optional<SortedJson> settings;
  try {
    settings = read_settings_text(read_config_file(settings_path()).text.value_or(""), "Gemini settings.json");
  } catch (const std::exception&) {
  }
  const auto base_url = variable(variables, kBaseUrlVariable);
  // The API-key form counts only with a key, no base URL or the official one, and selectedType
  // "gemini-api-key".
  if (variable(variables, kApiKeyVariable) && (!base_url || is_official_gemini_endpoint(*base_url)) &&
      settings && selected_type(*settings) == std::optional<std::string>(kApiKeyType)) {
    return true;
  }
  if (keychain_item_exists(services(), "gemini-cli-oauth", "main-account")) return true;
  try {
    const auto read = read_config_file(config_dir() / "oauth_creds.json");
    if (read.text) {
      const auto credentials = parse_json_settings(*read.text);
      if (credentials.is_object()) {
        for (const char* key : {"access_token", "refresh_token"}) {
          const auto it = credentials.find(key);
          // Either token having a text value is enough to count as a signed-in OAuth account.
          if (it != credentials.end() && json_text_value(&*it)) return true;
        }
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

ProviderRuntimeStatus GeminiAdapter::inspect_live_config(const std::vector<AdapterConnection>& connections,
                                                         const std::optional<std::string>& active_connection_id) const {
  ProviderRuntimeStatus status = base_status(shown_paths());
  // finish stores mode and detail on the shared status and returns a copy, so an id set just
  // before it, as official_key does, is part of the result.
  auto finish = [&](ProviderRuntimeMode mode, std::string detail) {
    status.mode = mode;
    status.detail = std::move(detail);
    return status;
  };
  auto official_key = [&] {
    status.active_connection_id = "official:gemini";
    return finish(ProviderRuntimeMode::Official, "当前使用 Google 官方 Gemini API Key");
  };

  // A failed read and a failed parse of either file are reported separately as Invalid, each with
  // its own detail.
  std::string env_text;
  try {
    env_text = read_config_file(env_path()).text.value_or("");
  } catch (const AppError& error) {
    return finish(ProviderRuntimeMode::Invalid,
                  fmt::format("无法读取 Gemini .env：{}", failure_detail_under_home(error, home_dir())));
  }
  Variables variables;
  try {
    variables = parse_dotenv(env_text);
  } catch (const AppError& error) {
    return finish(ProviderRuntimeMode::Invalid, fmt::format("Gemini .env 格式无效：{}", error.display()));
  }
  SortedJson settings;
  try {
    settings = read_settings_text(read_config_file(settings_path()).text.value_or(""), "Gemini settings.json");
  } catch (const AppError& error) {
    return finish(ProviderRuntimeMode::Invalid, fmt::format("Gemini settings.json 格式无效：{}", error.display()));
  }
  const auto endpoint = variable(variables, kBaseUrlVariable);
  const auto key = variable(variables, kApiKeyVariable);
  const bool api_key_type = selected_type(settings) == std::optional<std::string>(kApiKeyType);
  // An endpoint without a key is Invalid whatever settings.json says.
  if (endpoint && !key) {
    return finish(ProviderRuntimeMode::Invalid, "Gemini API 配置必须同时包含 Endpoint 和 GEMINI_API_KEY");
  }
  // Checked before connection matching, so a bare key with the api-key type is reported as
  // official even if a connection holds the same key.
  if (key && !endpoint && api_key_type) return official_key();
  if (const auto* match = match_connection(connections, active_connection_id, endpoint, key)) {
    status.active_connection_id = match->id;
    // A switch writes both files: with settings.json still on another sign-in the CLI refuses the key,
    // so the connection is not yet fully in place and activating it again must write it.
    status.normalization_required = !api_key_type;
    return finish(ProviderRuntimeMode::Zelk, fmt::format("当前由 Orvane 管理：{}", match->name));
  }
  // No key and no match: only the OAuth detection from base_status can make this official.
  if (!key) {
    if (status.official_account_detected) {
      status.active_connection_id = "official:gemini";
      return finish(ProviderRuntimeMode::Official, "已检测到 Google OAuth 登录");
    }
    return finish(ProviderRuntimeMode::Unconfigured, "未检测到 Google OAuth 或官方 API Key");
  }
  // Reaching here means a key that matched no connection; an official endpoint with the api-key
  // type is official, and anything else, such as the official endpoint with selectedType
  // "oauth-personal", is External.
  if ((!endpoint || is_official_gemini_endpoint(*endpoint)) && api_key_type) return official_key();
  return finish(ProviderRuntimeMode::External, "Gemini CLI 检测到非官方 API 配置，当前不由 Orvane 管理");
}

LiveSettings GeminiAdapter::read_live_settings() const {
  // Read or parse failures propagate to the caller; the second field of the result is always none
  // here.
  const auto variables = parse_dotenv(read_config_file(env_path()).text.value_or(""));
  // The rule inspection uses to call a configuration managed: a key, with or without a base URL (the
  // active connection matches on its key alone).
  if (!variable(variables, kApiKeyVariable)) {
    throw message_error("Gemini Live 配置已不再包含托管环境字段");
  }
  return {variable(variables, kModelVariable), std::nullopt};
}

PreparedConfig GeminiAdapter::render_managed_config(const AdapterConnection& connection,
                                                    std::string_view api_key) const {
  const FileRead env_read = read_config_file(env_path());
  const std::string env_text = env_read.text.value_or("");
  // The result is unused; a malformed .env throws here before anything is rendered.
  parse_dotenv(env_text);
  // The endpoint loses trailing slashes; a blank or missing model gives none, which removes
  // GEMINI_MODEL instead of writing an empty value.
  const std::string env =
      write_dotenv(env_text, {{kBaseUrlVariable, std::string(without_trailing_slashes(connection.api_endpoint))},
                              {kApiKeyVariable, std::string(api_key)},
                              {kModelVariable, trimmed_option(connection.model)}});
  const FileRead settings_read = read_config_file(settings_path());
  SortedJson settings = read_settings_text(settings_read.text.value_or(""), "Gemini settings.json");
  // Every other key of settings.json is kept; only the authentication type changes.
  set_selected_type(settings, kApiKeyType);

  PreparedConfig prepared{{make_prepared_file(env_path(), env, env_read.fingerprint),
                           make_prepared_file(settings_path(), write_json_settings(settings), settings_read.fingerprint)},
                          Provider::Gemini};
  // Callers receive only a pair that passes the same checks as any other prepared Gemini config.
  validate_prepared_config(prepared);
  return prepared;
}

PreparedConfig GeminiAdapter::render_official_config(const std::optional<Baseline>& baseline) const {
  const FileRead env_read = read_config_file(env_path());
  const std::string env_text = env_read.text.value_or("");
  parse_dotenv(env_text);
  Variables baseline_variables;
  if (baseline) baseline_variables = parse_dotenv(find_baseline_file(*baseline, env_path()));
  std::vector<DotenvUpdate> updates;
  // Each managed variable gets its baseline value back, or is removed when there is no baseline or
  // the baseline lacks it; a baseline with only GEMINI_MODEL=x keeps that model and removes the
  // endpoint and key.
  for (const char* name : {kBaseUrlVariable, kApiKeyVariable, kModelVariable}) {
    const auto it = baseline_variables.find(name);
    updates.push_back({name, it == baseline_variables.end() ? std::nullopt : std::optional<std::string>(it->second)});
  }
  const std::string env = write_dotenv(env_text, updates);

  const FileRead settings_read = read_config_file(settings_path());
  SortedJson settings = read_settings_text(settings_read.text.value_or(""), "Gemini settings.json");
  std::optional<std::string> type;
  if (baseline) {
    type = selected_type(read_settings_text(find_baseline_file(*baseline, settings_path()), "Gemini 官方 settings.json"));
  }
  // The baseline's own selectedType wins; with no baseline, or none recorded in it,
  // "oauth-personal" is written.
  set_selected_type(settings, type.value_or("oauth-personal"));

  PreparedConfig prepared{{make_prepared_file(env_path(), env, env_read.fingerprint),
                           make_prepared_file(settings_path(), write_json_settings(settings), settings_read.fingerprint)},
                          Provider::Gemini};
  validate_prepared_config(prepared);
  return prepared;
}

void GeminiAdapter::validate_prepared_config(const PreparedConfig& prepared) const {
  if (prepared.provider != Provider::Gemini) throw message_error("预生成配置的 Provider 不匹配");
  // Exactly two files, matched by exact path; two entries with the same path leave the other file
  // missing.
  if (prepared.files.size() != 2) throw message_error("Gemini 预生成配置必须同时包含 .env 与 settings.json");
  const PreparedFile* env = nullptr;
  const PreparedFile* settings = nullptr;
  for (const auto& file : prepared.files) {
    if (file.path == env_path()) env = &file;
    if (file.path == settings_path()) settings = &file;
  }
  if (!env) throw message_error("Gemini 预生成配置缺少 .env");
  if (!settings) throw message_error("Gemini 预生成配置缺少 settings.json");
  // Both files must be valid UTF-8, the .env must parse, and settings.json must be an object
  // carrying a selectedType.
  if (!is_valid_utf8(env->contents)) throw message_error("Gemini .env 不是有效 UTF-8");
  parse_dotenv(env->contents);
  if (!is_valid_utf8(settings->contents)) throw message_error("Gemini settings.json 不是有效 UTF-8");
  const SortedJson parsed = read_settings_text(settings->contents, "Gemini settings.json");
  if (!selected_type(parsed)) throw message_error("Gemini settings.json 缺少 security.auth.selectedType");
}

}  // namespace orvane
