#include "provider_adapter/login_probes.h"

#include <chrono>

#include "base/json.h"
#include "base/json_parse.h"

namespace orvane {

std::vector<std::string> keychain_item_lookup_argv(std::string_view service, std::optional<std::string_view> account) {
  std::vector<std::string> argv = {"/usr/bin/security", "find-generic-password", "-s", std::string(service)};
  if (account) {
    argv.emplace_back("-a");
    argv.emplace_back(*account);
  }
  return argv;
}

namespace {

// Where the `claude` program is looked for, in order.
std::vector<std::string> claude_program_candidates(const std::filesystem::path& home_dir,
                                                   const std::filesystem::path& config_dir) {
  return {"claude", (home_dir / ".local/bin/claude").string(), (config_dir / "local/claude").string(),
          "/opt/homebrew/bin/claude", "/usr/local/bin/claude"};
}

}  // namespace

bool claude_status_reports_login(std::string_view standard_output) {
  const Json status = try_parse_json(standard_output).value_or(Json());
  if (!status.is_object()) return false;
  auto first_present = [&](const char* camel, const char* snake) -> const Json* {
    if (auto it = status.find(camel); it != status.end()) return &*it;
    if (auto it = status.find(snake); it != status.end()) return &*it;
    return nullptr;
  };
  const Json* logged_in = first_present("loggedIn", "logged_in");
  if (!logged_in || !logged_in->is_boolean() || !logged_in->get<bool>()) return false;
  // The program also reports a key it merely uses (an apiKeyHelper, ANTHROPIC_API_KEY, a bearer token
  // from the environment or settings) as logged in; only its own account logins are the official
  // login: the claude.ai login, and the Console login whose key the program manages itself. Answers
  // of versions that do not say how they are logged in are taken as before.
  if (const Json* method = first_present("authMethod", "auth_method")) {
    if (!method->is_string()) return false;
    const auto& text = method->get_ref<const std::string&>();
    const Json* source = first_present("apiKeySource", "api_key_source");
    const bool console_login = text == "api_key" && source && source->is_string() &&
                               source->get_ref<const std::string&>() == "/login managed key";
    if (text != "claude.ai" && !console_login) return false;
  }
  const Json* provider = first_present("apiProvider", "api_provider");
  if (!provider || !provider->is_string()) return true;
  const auto& text = provider->get_ref<const std::string&>();
  static constexpr std::string_view kFirstParty = "firstparty";
  if (text.size() != kFirstParty.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != kFirstParty[i]) return false;
  }
  return true;
}

bool keychain_item_exists(const AdapterServices& services, std::string_view service,
                          std::optional<std::string_view> account) {
  if (!services.run_program) return false;
  return services.run_program(keychain_item_lookup_argv(service, account), services.login_probe_limit).succeeded();
}

bool claude_program_reports_login(const AdapterServices& services, const std::filesystem::path& home_dir,
                                  const std::filesystem::path& config_dir) {
  if (!services.run_program) return false;
  const std::vector<std::string> candidates = claude_program_candidates(home_dir, config_dir);
  auto probe = [&] {
    // One deadline for every place together: a `claude` that hangs in one place uses up the time of
    // the places after it instead of adding its own.
    const auto deadline = std::chrono::steady_clock::now() + services.login_probe_limit;
    for (const auto& candidate : candidates) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const ProgramOutput output = services.run_program({candidate, "auth", "status", "--json"}, left);
      if (!output.succeeded() || output.output_truncated) continue;
      if (claude_status_reports_login(output.standard_output)) return true;
    }
    return false;
  };
  if (!services.shared_probe) return probe();
  std::string key = "claude auth status";
  for (const auto& candidate : candidates) key.append(1, '\0').append(candidate);
  return services.shared_probe->ask(key, probe);
}

}  // namespace orvane
