/*
 * Reads and rewrites the tool's config.toml. A managed connection is the root model_provider set
 * to custom plus a model_providers.custom table that holds the endpoint and bearer token. Renders
 * never reserialize the document: CodexEdit collects text edits for TomlEditor and, alongside
 * them, a TableChanges tree describing what the parsed document must become. finish applies the
 * edits, reparses the text and accepts it only when matches_changed confirms that nothing else
 * changed. Parsed documents come from memo_, and finish tells memo_ about each text it accepts.
 */
#include "provider_adapter/codex_adapter.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/toml_document.h"
#include "provider_adapter/toml_editor.h"
#include "provider_adapter/toml_text.h"

namespace orvane {
namespace {

// kLegacy names a provider entry that inspection reports as needing migration, and that renders
// remove when it holds only known keys.
constexpr std::string_view kCustom = "custom";
constexpr std::string_view kLegacy = "zelk_desktop";

toml::table read_document(const std::string& text) {
  // Blank text gives an empty table, so a missing or empty file is read like a fresh one.
  if (is_blank(text)) return toml::table{};
  return parse_toml_document(text);
}

std::optional<std::string> root_text(const toml::table& document, std::string_view key) {
  const auto* node = document.get(key);
  // Only a string node counts; a missing key or a value of any other type gives nullopt.
  if (!node || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

std::optional<std::string> trimmed_root_text(const toml::table& document, std::string_view key) {
  return trimmed_option(root_text(document, key));
}

// What a render changes in one table of the document: keys given new values, keys removed, and tables
// changed inside (created when missing). Comparing the edited text's document with the original one
// through these changes checks the same as comparing it with an edited copy, without the copy.
struct TableChanges {
  toml::table set;
  std::vector<std::string> removed;
  std::map<std::string, TableChanges, std::less<>> below;

  void assign(const std::string& key, const toml::node& value) {
    // visit hands the concrete node type to insert_or_assign, which copies the value into set; a
    // key that is set after being removed leaves the removed list.
    value.visit([&](const auto& typed) { set.insert_or_assign(key, typed); });
    std::erase(removed, key);
  }
  void erase(const std::string& key) {
    set.erase(key);
    // removed holds no duplicates, and erasing cancels an earlier assign to the same key, so the
    // last call for a key wins.
    if (std::find(removed.begin(), removed.end(), key) == removed.end()) removed.push_back(key);
  }
};

// Whether `edited` is `base` (none: an empty table) with `changes` made, and nothing else.
bool matches_changed(const toml::table& edited, const toml::table* base, const TableChanges& changes) {
  // expected counts the keys that edited must hold; the final size comparison then rejects any
  // extra key the text edits introduced, including a removed key that is still present.
  size_t expected = 0;
  if (base) {
    for (const auto& [key, value] : *base) {
      const std::string_view name = key.str();
      // Keys touched by the changes are skipped here: set and below keys are checked in the loops
      // that follow, and removed keys must simply be absent.
      if (changes.set.contains(name) || changes.below.contains(name) ||
          std::find(changes.removed.begin(), changes.removed.end(), name) != changes.removed.end()) {
        continue;
      }
      const toml::node* counterpart = edited.get(name);
      if (!counterpart || !toml_documents_equal(value, *counterpart)) return false;
      ++expected;
    }
  }
  for (const auto& [key, value] : changes.set) {
    const toml::node* counterpart = edited.get(key.str());
    if (!counterpart || !toml_documents_equal(value, *counterpart)) return false;
    ++expected;
  }
  // Nested tables are compared recursively against the matching base table, or against nothing
  // when base lacks one; a missing or non-table counterpart fails.
  for (const auto& [name, inner] : changes.below) {
    const toml::table* edited_inner = edited.get_as<toml::table>(name);
    if (!edited_inner || !matches_changed(*edited_inner, base ? base->get_as<toml::table>(name) : nullptr, inner)) {
      return false;
    }
    ++expected;
  }
  // Example: base {a=1, b=2}, with c=3 set and b removed. a is checked and counted, and so is c,
  // so edited must hold exactly two keys, {a=1, c=3}.
  return edited.size() == expected;
}

// The same edits applied to the text (by the editor, all in one pass at the end) and noted as changes
// of the document the text must parse to; the result is only accepted when both agree.
class CodexEdit {
 public:
  CodexEdit(std::string text, std::shared_ptr<const toml::table> document, TomlParseMemo& memo)
      : editor_(std::move(text)), original_(std::move(document)), memo_(memo) {
    // Locating fails for text the editor cannot handle; guarded turns that AppError into the
    // single unsafe-rewrite error.
    guarded([&] { editor_.locate(); });
  }

  void set_root(const std::string& key, const toml::node& value) {
    // Each edit is recorded twice: as text for the editor, and as the expected value in root_,
    // which finish compares against.
    edits_.push_back(TomlEdit::set_root_value(key, toml_value_text(value)));
    root_.assign(key, value);
  }
  void set_root(const std::string& key, std::string_view text) {
    set_root(key, toml::value<std::string>(std::string(text)));
  }
  void set_root(const std::string& key, bool flag) { set_root(key, toml::value<bool>(flag)); }

  void remove_root(const std::string& key) {
    edits_.push_back(TomlEdit::remove({key}));
    root_.erase(key);
  }

  // model_providers must be a table (created when missing); answers the entries the file has.
  const toml::table* providers() {
    const toml::node* node = original_->get("model_providers");
    if (node && !node->is_table()) throw message_error("config.toml 中 model_providers 不是有效表格");
    // Registering model_providers under below makes matches_changed require a model_providers
    // table in the result, even when the original file had none.
    root_.below.try_emplace("model_providers");
    return node ? node->as_table() : nullptr;
  }

  void replace_provider(std::string_view id, TomlTableEntries entries, const toml::table& table) {
    edits_.push_back(TomlEdit::replace_table({"model_providers", std::string(id)}, std::move(entries)));
    providers();
    // providers() throws for a model_providers that is not a table, and registers the table before
    // the custom entry is noted inside it.
    root_.below["model_providers"].assign(std::string(id), table);
  }

  // The legacy entry of earlier versions goes only when it holds nothing but what they wrote.
  void remove_legacy_provider() {
    const toml::table* providers_table = providers();
    const auto* legacy = providers_table ? providers_table->get_as<toml::table>(kLegacy) : nullptr;
    // An entry without base_url, or one holding any key outside kKnown, is kept untouched.
    if (!legacy || !legacy->contains("base_url")) return;
    static constexpr std::string_view kKnown[] = {"name", "base_url", "wire_api", "requires_openai_auth",
                                                  "supports_websockets", "experimental_bearer_token"};
    for (const auto& [key, value] : *legacy) {
      if (std::find(std::begin(kKnown), std::end(kKnown), key.str()) == std::end(kKnown)) return;
    }
    edits_.push_back(TomlEdit::remove({"model_providers", std::string(kLegacy)}));
    root_.below["model_providers"].erase(std::string(kLegacy));
  }

  std::string finish() {
    // The edits take effect only here, so the calls made before finish change nothing in the text.
    guarded([&] { editor_.apply_all(edits_); });
    try {
      // An AppError while reparsing or comparing also ends in unsafe(); the memo is told only
      // about text that passed the comparison.
      if (matches_changed(parse_toml_document(editor_.text()), original_.get(), root_)) {
        memo_.note_valid(editor_.text());
        return editor_.take_text();
      }
    } catch (const AppError&) {
    }
    throw unsafe();
  }

 private:
  static AppError unsafe() { return message_error("无法在保留原有内容的前提下改写 Codex config.toml，未做修改"); }

  // Any AppError from the editor becomes the same unsafe-rewrite error; other exceptions pass
  // through unchanged.
  template <typename Edit>
  void guarded(Edit edit) {
    try {
      edit();
    } catch (const AppError&) {
      throw unsafe();
    }
  }

  TomlEditor editor_;
  std::shared_ptr<const toml::table> original_;
  TableChanges root_;
  // A reference to the memo passed in, which at every call site here is the adapter's own, so the
  // CodexEdit must not outlive it.
  TomlParseMemo& memo_;
  std::vector<TomlEdit> edits_;
};

}  // namespace

std::vector<std::filesystem::path> CodexAdapter::managed_paths() const { return {config_path()}; }

bool CodexAdapter::detect_official_login() const {
  try {
    // Any failure reading or parsing auth.json means no official login; the catch below swallows
    // all standard exceptions.
    const auto read = read_config_file(config_dir() / "auth.json");
    if (!read.text) return false;
    const auto auth = parse_json_settings(*read.text);
    if (!auth.is_object()) return false;
    const auto tokens = auth.find("tokens");
    if (tokens != auth.end() && tokens->is_object() && !tokens->empty()) return true;
    const auto mode = auth.find("auth_mode");
    if (mode != auth.end() && mode->is_string()) {
      std::string lower = mode->get<std::string>();
      // Lowercasing is ASCII-only: auth_mode "ChatGPT" becomes "chatgpt" and matches, while every
      // byte outside 'A' to 'Z' passes unchanged.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
      return lower.find("chatgpt") != std::string::npos || lower.find("oauth") != std::string::npos;
    }
  } catch (const std::exception&) {
  }
  return false;
}

std::vector<std::string> CodexAdapter::profile_override_warnings() const {
  std::vector<std::string> warnings;
  std::error_code error;
  std::filesystem::directory_iterator it(config_dir(), error);
  if (error) return warnings;
  // A failure while advancing stops the scan and keeps the warnings gathered so far; a directory
  // that cannot be opened gives no warnings.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = utf8_lossy(it->path().filename().string());
    // config.toml itself is shorter than this suffix, so only the other profile files are checked.
    if (!name.ends_with(".config.toml")) continue;
    std::string text;
    try {
      const auto read = read_config_file(it->path());
      if (!read.text) continue;
      text = *read.text;
    } catch (const AppError&) {
      // Unreadable files, non-UTF-8 ones included, are skipped silently; unparsable ones produce a
      // warning, and a file without model_provider produces none.
      continue;
    }
    try {
      const auto document = read_document(text);
      const auto id = trimmed_root_text(document, "model_provider");
      if (id && *id != kCustom) warnings.push_back(fmt::format("{}（model_provider = {}）", name, *id));
    } catch (const AppError&) {
      warnings.push_back(fmt::format("{}（格式无效）", name));
    }
  }
  // Sorting makes the list independent of directory iteration order.
  std::sort(warnings.begin(), warnings.end());
  return warnings;
}

ProviderRuntimeStatus CodexAdapter::inspect_live_config(const std::vector<AdapterConnection>& connections,
                                                        const std::optional<std::string>& active_connection_id) const {
  ProviderRuntimeStatus status = base_status(display_config_path(config_path(), home_dir()));
  status.profile_override_warnings = profile_override_warnings();
  auto finish = [&](ProviderRuntimeMode mode, std::string detail) {
    status.mode = mode;
    status.detail = std::move(detail);
    return status;
  };
  // Without a provider id, an official login still counts as Official but also sets
  // normalization_required.
  auto no_provider = [&] {
    if (status.official_account_detected) {
      status.active_connection_id = "official:codex";
      status.normalization_required = true;
      return finish(ProviderRuntimeMode::Official, "已检测到旧版官方配置，需要一次性统一到 custom");
    }
    return finish(ProviderRuntimeMode::Unconfigured, "未检测到官方登录或可用的 API 配置");
  };

  std::string text;
  try {
    // read_config_text also fails on non-UTF-8 text, which shows as Invalid with the file's path
    // relative to home.
    text = read_config_text(config_path()).value_or("");
  } catch (const AppError& error) {
    return finish(ProviderRuntimeMode::Invalid, fmt::format("无法读取 Codex 配置：{}", failure_detail_under_home(error, home_dir())));
  }
  if (is_blank(text)) return no_provider();
  std::shared_ptr<const toml::table> parsed;
  try {
    parsed = config_document(text);
  } catch (const AppError&) {
    return finish(ProviderRuntimeMode::Invalid, "Codex config.toml 格式无效，未自动修改");
  }
  const toml::table& document = *parsed;
  const auto id = trimmed_root_text(document, "model_provider");
  if (!id) return no_provider();
  // The trimmed id is compared, so " custom " counts as custom.
  if (*id == kLegacy) {
    return finish(ProviderRuntimeMode::External, "检测到旧版连接配置，请重新启用对应 Connection 完成迁移");
  }
  if (*id != kCustom) {
    // Two particular ids get their own label in the message; every other id gets a generic one.
    const std::string_view label = (*id == "CodexPlusPlus" || *id == "CodexPP") ? "Codex++" : "外部";
    return finish(ProviderRuntimeMode::External, fmt::format("Codex 当前由{} Provider“{}”接管", label, *id));
  }

  // A model_providers or custom entry of the wrong type is read as missing here rather than as
  // invalid.
  const toml::table* custom = nullptr;
  if (const auto* providers = document.get_as<toml::table>("model_providers")) {
    custom = providers->get_as<toml::table>(kCustom);
  }
  std::optional<std::string> base_url;
  std::optional<std::string> token;
  if (custom) {
    // A base_url or token that is not a string is ignored; unlike the root id, these values are
    // not trimmed.
    if (const auto* node = custom->get_as<std::string>("base_url")) base_url = node->get();
    if (const auto* node = custom->get_as<std::string>("experimental_bearer_token")) token = node->get();
  }
  // Both values must be present for a managed match; a file with only one of them is reported as
  // incomplete.
  if (base_url && token) {
    if (const auto* match = match_connection(connections, active_connection_id, base_url, token)) {
      status.active_connection_id = match->id;
      return finish(ProviderRuntimeMode::Zelk, fmt::format("当前由 Orvane 管理：{}", match->name));
    }
    return finish(ProviderRuntimeMode::External, "检测到托管 Provider，但凭证或本地连接记录不匹配");
  }
  if (base_url || token) return finish(ProviderRuntimeMode::External, "Codex custom Provider 的 Endpoint 与凭证不完整");

  // The official projection is the custom table with exactly these four keys and values, as
  // render_official_config writes them; any fifth key fails the size check.
  const bool projection = custom && custom->size() == 4 && custom->get_as<std::string>("name") &&
                          custom->get_as<std::string>("name")->get() == "OpenAI" &&
                          custom->get_as<bool>("requires_openai_auth") &&
                          custom->get_as<bool>("requires_openai_auth")->get() &&
                          custom->get_as<bool>("supports_websockets") &&
                          custom->get_as<bool>("supports_websockets")->get() && custom->get_as<std::string>("wire_api") &&
                          custom->get_as<std::string>("wire_api")->get() == "responses";
  if (!projection) return finish(ProviderRuntimeMode::External, "检测到未知形状的 Codex custom Provider，未自动接管");
  if (status.official_account_detected) {
    status.active_connection_id = "official:codex";
    return finish(ProviderRuntimeMode::Official, "当前使用统一 custom Provider 的 Codex 官方账号");
  }
  return finish(ProviderRuntimeMode::Unconfigured, "Codex custom 官方投影已就绪，但未检测到官方登录");
}

LiveSettings CodexAdapter::read_live_settings() const {
  const auto parsed = config_document(read_config_text(config_path()).value_or(""));
  const toml::table& document = *parsed;
  // The provider id as inspection reads it (trimmed): what inspection calls managed must read here.
  if (trimmed_root_text(document, "model_provider") != std::optional<std::string>(kCustom)) {
    throw message_error("Codex Live 配置已不再由当前托管连接管理");
  }
  return {trimmed_root_text(document, "model"), trimmed_root_text(document, "model_reasoning_effort")};
}

PreparedConfig CodexAdapter::render_managed_config(const AdapterConnection& connection, std::string_view api_key) const {
  FileRead read = read_config_file(config_path());
  // A missing file is edited as empty text, whose document is an empty table.
  std::string text = read.text ? std::move(*read.text) : std::string();
  auto document = config_document(text);
  CodexEdit edit(std::move(text), std::move(document), memo_);

  edit.set_root("model_provider", kCustom);
  // Model and effort are written when the connection has non-blank values and removed otherwise,
  // so no stale value survives a switch.
  if (const auto model = trimmed_option(connection.model)) {
    edit.set_root("model", *model);
  } else {
    edit.remove_root("model");
  }
  if (const auto effort = trimmed_option(connection.reasoning_effort)) {
    edit.set_root("model_reasoning_effort", *effort);
  } else {
    edit.remove_root("model_reasoning_effort");
  }
  edit.set_root("disable_response_storage", true);
  // Called only for its type check and registration; the returned table is not needed.
  edit.providers();

  const std::string base_url(without_trailing_slashes(connection.api_endpoint));
  // The table and the text entries must carry the same values, because finish compares the edited
  // text's document with this table.
  toml::table custom;
  custom.insert("name", "OpenAI");
  custom.insert("base_url", base_url);
  custom.insert("wire_api", "responses");
  custom.insert("requires_openai_auth", true);
  custom.insert("supports_websockets", true);
  custom.insert("experimental_bearer_token", std::string(api_key));
  edit.replace_provider(kCustom,
                        {{"name", toml_string_literal("OpenAI")},
                         {"base_url", toml_string_literal(base_url)},
                         {"wire_api", toml_string_literal("responses")},
                         {"requires_openai_auth", "true"},
                         {"supports_websockets", "true"},
                         {"experimental_bearer_token", toml_string_literal(api_key)}},
                        custom);
  edit.remove_legacy_provider();

  PreparedConfig prepared{{make_prepared_file(config_path(), edit.finish(), read.fingerprint)}, Provider::Codex};
  validate_prepared_config(prepared);
  return prepared;
}

PreparedConfig CodexAdapter::render_official_config(const std::optional<Baseline>& baseline) const {
  FileRead read = read_config_file(config_path());
  std::string text = read.text ? std::move(*read.text) : std::string();
  const auto parsed = config_document(text);
  const auto provider_id = root_text(*parsed, "model_provider");
  const bool previously_managed = provider_id == std::optional<std::string>(kCustom) ||
                                  provider_id == std::optional<std::string>(kLegacy);
  CodexEdit edit(std::move(text), parsed, memo_);

  // With a baseline, model and effort are restored from it, or removed when it lacks them; without
  // one, they are removed only when the file was managed before, and an unmanaged file keeps its
  // own.
  if (baseline) {
    const std::string baseline_text = find_baseline_file(*baseline, config_path());
    const toml::table baseline_document = read_document(baseline_text);
    for (const std::string key : {"model", "model_reasoning_effort"}) {
      if (const auto* value = baseline_document.get(key)) {
        // The baseline value is copied with its TOML type, so it need not be a string.
        edit.set_root(key, *value);
      } else {
        edit.remove_root(key);
      }
    }
  } else if (previously_managed) {
    edit.remove_root("model");
    edit.remove_root("model_reasoning_effort");
  }
  edit.set_root("model_provider", kCustom);
  // render_managed_config sets disable_response_storage, so the official form removes it even
  // without a baseline.
  edit.remove_root("disable_response_storage");
  edit.providers();

  toml::table custom;
  custom.insert("name", "OpenAI");
  custom.insert("requires_openai_auth", true);
  custom.insert("supports_websockets", true);
  custom.insert("wire_api", "responses");
  // The official table has neither base_url nor a token, which is the four-key shape that
  // inspection recognizes as the official projection.
  edit.replace_provider(kCustom,
                        {{"name", toml_string_literal("OpenAI")},
                         {"requires_openai_auth", "true"},
                         {"supports_websockets", "true"},
                         {"wire_api", toml_string_literal("responses")}},
                        custom);
  edit.remove_legacy_provider();

  PreparedConfig prepared{{make_prepared_file(config_path(), edit.finish(), read.fingerprint)}, Provider::Codex};
  validate_prepared_config(prepared);
  return prepared;
}

void CodexAdapter::validate_prepared_config(const PreparedConfig& prepared) const {
  if (prepared.provider != Provider::Codex) throw message_error("预生成配置的 Provider 不匹配");
  if (prepared.files.empty()) return;
  if (prepared.files.size() > 1 || prepared.files.front().path != config_path()) {
    throw message_error("预生成配置包含未授权的目标文件");
  }
  const auto& contents = prepared.files.front().contents;
  if (!is_valid_utf8(contents)) throw message_error("预生成配置不是有效 UTF-8 文本");
  // Non-blank contents are checked through memo_.check; blank contents are accepted without
  // parsing.
  if (!is_blank(contents)) memo_.check(contents);
}

std::shared_ptr<const toml::table> CodexAdapter::config_document(const std::string& text) const {
  // Blank text gets a fresh empty table and never goes through the memo.
  if (is_blank(text)) return std::make_shared<const toml::table>();
  return memo_.parse(text);
}

}  // namespace orvane
