/*
 * Reads and rewrites the tool's settings.json. Inspection sorts the file into a runtime mode,
 * matching its endpoint and token against the known connections. The render methods read the file
 * once, edit only the managed keys of env on the parsed JSON, and run validate_prepared_config on
 * the result before returning it. Official-login detection tries the keychain item, then the
 * credentials file. It answers no when settings.json carries an API token, and otherwise asks the
 * tool's program, whose answer is cached per adapter under a mutex.
 */
#include "provider_adapter/claude_adapter.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/login_probes.h"
#include "base/text.h"

namespace orvane {
namespace {

constexpr const char* kBaseUrl = "ANTHROPIC_BASE_URL";
constexpr const char* kAuthToken = "ANTHROPIC_AUTH_TOKEN";
constexpr const char* kApiKey = "ANTHROPIC_API_KEY";
constexpr const char* kModel = "ANTHROPIC_MODEL";
constexpr const char* kNoTraffic = "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC";
constexpr const char* kAttribution = "CLAUDE_CODE_ATTRIBUTION_HEADER";

SortedJson read_claude_settings_text(const std::string& text) {
  // Blank text is treated as an empty object, so an empty file renders the same as a missing one.
  if (is_blank(text)) return SortedJson::object();
  return parse_json_settings(text);
}

// The top level must be an object and `env`, when present, an object.
void check_shape(const SortedJson& settings) {
  if (!settings.is_object()) throw message_error("Claude settings.json 顶层必须是对象");
  const auto env = settings.find("env");
  if (env != settings.end() && !env->is_object()) throw message_error("Claude settings.json 的 env 必须是对象");
}

// The env object of the settings, created when missing.
SortedJson& env_of(SortedJson& settings) {
  // Unlike check_shape, this mutates the settings: a missing env is inserted before its type is
  // checked, so only an env that is present and not an object throws.
  if (!settings.is_object()) throw message_error("Claude settings.json 顶层必须是对象");
  if (!settings.contains("env")) settings["env"] = SortedJson::object();
  auto& env = settings["env"];
  if (!env.is_object()) throw message_error("Claude settings.json 的 env 必须是对象");
  return env;
}

const SortedJson* member(const SortedJson& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::filesystem::path> ClaudeAdapter::managed_paths() const { return {settings_path()}; }

bool ClaudeAdapter::settings_carry_api_token() const {
  try {
    const auto read = read_config_file(settings_path());
    // A failed read or parse, a top level that is not an object, or a missing env all count as no
    // token; the catch below turns every standard exception into false.
    if (!read.text || is_blank(*read.text)) return false;
    const auto settings = parse_json_settings(*read.text);
    const SortedJson* env = settings.is_object() ? member(settings, "env") : nullptr;
    if (!env || !env->is_object()) return false;
    return json_text_value(member(*env, kAuthToken)) || json_text_value(member(*env, kApiKey));
  } catch (const std::exception&) {
    return false;
  }
}

bool ClaudeAdapter::detect_official_login() const {
  if (keychain_item_exists(services(), "Claude Code-credentials", std::nullopt)) return true;
  try {
    const auto read = read_config_file(config_dir() / ".credentials.json");
    if (read.text) {
      const auto credentials = parse_json_settings(*read.text);
      if (credentials.is_object()) {
        // Both spellings of the OAuth member are accepted; either one with a non-blank accessToken
        // is enough.
        for (const char* key : {"claudeAiOauth", "claude.ai_oauth"}) {
          const SortedJson* oauth = member(credentials, key);
          if (oauth && oauth->is_object() && json_text_value(member(*oauth, "accessToken"))) return true;
        }
      }
    }
  } catch (const std::exception&) {
  }
  // The program reads settings.json itself: with an API token configured there it answers "logged
  // in" for that token, which says nothing about the tool's own login.
  if (settings_carry_api_token()) return false;
  return program_reports_login();
}

bool ClaudeAdapter::program_reports_login() const {
  {
    // The lock is released before the program is asked, so a slow program does not hold the mutex;
    // two concurrent first calls may both ask, and the later answer is the one stored.
    std::lock_guard lock(program_answer_mutex_);
    if (program_answer_) return *program_answer_;
  }
  const bool answer = claude_program_reports_login(services(), home_dir(), config_dir());
  std::lock_guard lock(program_answer_mutex_);
  program_answer_ = answer;
  return answer;
}

ProviderRuntimeStatus ClaudeAdapter::inspect_live_config(const std::vector<AdapterConnection>& connections,
                                                         const std::optional<std::string>& active_connection_id) const {
  ProviderRuntimeStatus status = base_status(display_config_path(settings_path(), home_dir()));
  // finish writes mode and detail into the shared status and returns a copy of it, so every exit
  // path keeps the base fields.
  auto finish = [&](ProviderRuntimeMode mode, std::string detail) {
    status.mode = mode;
    status.detail = std::move(detail);
    return status;
  };
  // Used whenever no API configuration is found: an official login gives Official with the fixed
  // official id, and otherwise the mode is Unconfigured.
  auto no_api = [&] {
    if (status.official_account_detected) {
      status.active_connection_id = "official:claude";
      return finish(ProviderRuntimeMode::Official, "已检测到官方登录，当前未启用第三方 API 配置");
    }
    return finish(ProviderRuntimeMode::Unconfigured, "未检测到官方登录或可用的 API 配置");
  };

  std::string text;
  try {
    text = read_config_file(settings_path()).text.value_or("");
  } catch (const AppError& error) {
    return finish(ProviderRuntimeMode::Invalid, fmt::format("无法读取 Claude Code 配置：{}", failure_detail_under_home(error, home_dir())));
  }
  if (is_blank(text)) return no_api();
  SortedJson settings;
  try {
    settings = parse_json_settings(text);
  } catch (const AppError&) {
    return finish(ProviderRuntimeMode::Invalid, "Claude settings.json 格式无效，未自动修改");
  }
  if (!settings.is_object()) return finish(ProviderRuntimeMode::Invalid, "Claude settings.json 顶层必须是对象");
  const SortedJson* env = member(settings, "env");
  // A missing env means there are no API settings, but an env of the wrong type is reported as
  // Invalid.
  if (!env) return no_api();
  if (!env->is_object()) return finish(ProviderRuntimeMode::Invalid, "Claude settings.json 的 env 必须是对象");

  const auto endpoint = json_text_value(member(*env, kBaseUrl));
  auto token = json_text_value(member(*env, kAuthToken));
  if (!token) token = json_text_value(member(*env, kApiKey));
  // An endpoint or a token alone is enough to leave the no_api path; match_connection then decides
  // between managed and External.
  if (!endpoint && !token) return no_api();
  if (const auto* match = match_connection(connections, active_connection_id, endpoint, token)) {
    status.active_connection_id = match->id;
    return finish(ProviderRuntimeMode::Zelk, fmt::format("当前由 Orvane 管理：{}", match->name));
  }
  return finish(ProviderRuntimeMode::External, "Claude Code 检测到非官方 API 配置，当前不由 Orvane 管理");
}

LiveSettings ClaudeAdapter::read_live_settings() const {
  // Unlike inspection, a blank file or a missing env throws here instead of giving empty settings;
  // the second field, which CodexAdapter fills with reasoning effort, is always empty.
  const auto settings = read_claude_settings_text(read_config_file(settings_path()).text.value_or(""));
  const SortedJson* env = settings.is_object() ? member(settings, "env") : nullptr;
  if (!env || !env->is_object()) throw message_error("Claude Live 配置已不再包含托管环境字段");
  return {json_text_value(member(*env, kModel)), std::nullopt};
}

PreparedConfig ClaudeAdapter::render_managed_config(const AdapterConnection& connection,
                                                    std::string_view api_key) const {
  const FileRead read = read_config_file(settings_path());
  SortedJson settings = read_claude_settings_text(read.text.value_or(""));
  SortedJson& env = env_of(settings);
  env[kBaseUrl] = std::string(without_trailing_slashes(connection.api_endpoint));
  env[kAuthToken] = std::string(api_key);
  env.erase(kApiKey);
  env[kNoTraffic] = "1";
  env[kAttribution] = "0";
  // When the connection has no model, any existing kModel entry is left as it was rather than
  // removed.
  if (const auto model = trimmed_option(connection.model)) env[kModel] = *model;

  PreparedConfig prepared{{make_prepared_file(settings_path(), write_json_settings(settings), read.fingerprint)},
                          Provider::Claude};
  // The result is validated before it is returned, so a render never hands back contents that fail
  // the checks applied to every prepared config.
  validate_prepared_config(prepared);
  return prepared;
}

PreparedConfig ClaudeAdapter::render_official_config(const std::optional<Baseline>& baseline) const {
  const FileRead read = read_config_file(settings_path());
  // With no baseline and no file there is nothing to restore, so the file list is empty.
  if (!baseline && !read.text) return PreparedConfig{{}, Provider::Claude};
  SortedJson settings = read_claude_settings_text(read.text.value_or(""));

  std::optional<SortedJson> baseline_env;
  if (baseline) {
    const std::string text = find_baseline_file(*baseline, settings_path());
    // A blank baseline file, one recorded as absent, or one without env leaves baseline_env empty,
    // so every managed key is erased.
    if (!is_blank(text)) {
      const SortedJson baseline_settings = parse_json_settings(text);
      check_shape(baseline_settings);
      const SortedJson* env = member(baseline_settings, "env");
      if (env && env->is_object()) baseline_env = *env;
    }
  }

  SortedJson& env = env_of(settings);
  // Each managed key takes the baseline's value when the baseline has one and is erased otherwise;
  // keys outside this list are left untouched.
  for (const char* key : {kBaseUrl, kAuthToken, kApiKey, kModel, kNoTraffic, kAttribution}) {
    const SortedJson* value = baseline_env ? member(*baseline_env, key) : nullptr;
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  // An env left empty is dropped only when there was no baseline env; with a baseline env, even an
  // empty object stays.
  if (env.empty() && !baseline_env) settings.erase("env");

  PreparedConfig prepared{{make_prepared_file(settings_path(), write_json_settings(settings), read.fingerprint)},
                          Provider::Claude};
  validate_prepared_config(prepared);
  return prepared;
}

void ClaudeAdapter::validate_prepared_config(const PreparedConfig& prepared) const {
  if (prepared.provider != Provider::Claude) throw message_error("预生成配置的 Provider 不匹配");
  // An empty file list is accepted, since render_official_config returns one when there is nothing
  // to restore.
  if (prepared.files.empty()) return;
  if (prepared.files.size() > 1 || prepared.files.front().path != settings_path()) {
    throw message_error("预生成配置包含未授权的目标文件");
  }
  const auto& contents = prepared.files.front().contents;
  if (!is_valid_utf8(contents)) throw message_error("预生成配置不是有效 UTF-8 文本");
  check_shape(parse_json_settings(contents));
}

}  // namespace orvane
