// Renders a managed configuration of one tool into a configuration directory, writes it the way an
// activation does, and prints the tool's inspection afterwards. Used by tests/tools/run, which then
// runs the real tool against a fake model endpoint.
// Usage: orvane_render_tool_config <codex|claude|gemini> <config dir> <home dir> <endpoint> <key> [model]
//        orvane_render_tool_config --detect <codex|claude|gemini> <config dir> <home dir>
//          prints whether the tool's own login is detected (asking the real programs on the search path)
//        orvane_render_tool_config --official <codex|claude|gemini> <config dir> <home dir>
//          renders and writes the official configuration (no baseline)
#include <cstring>
#include <iostream>

#include "app/commands/dashboard_json.h"
#include "base/app_error.h"
#include "base/atomic_write.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/provider_adapter.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc == 5 && std::strcmp(argv[1], "--detect") == 0) {
    const auto provider = parse_provider(argv[2]);
    if (!provider) return 2;
    std::cout << (make_provider_adapter(*provider, argv[3], argv[4])->detect_official_login() ? "true" : "false")
              << "\n";
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--official") == 0) {
    const auto provider = parse_provider(argv[2]);
    if (!provider) return 2;
    try {
      const auto prepared = make_provider_adapter(*provider, argv[3], argv[4])->render_official_config(std::nullopt);
      for (const auto& file : prepared.files) write_file_atomically(file.path, file.contents, file.unix_mode);
      return 0;
    } catch (const AppError& error) {
      std::cerr << error.display() << "\n";
      return 1;
    }
  }
  if (argc < 6) {
    std::cerr << "usage: orvane_render_tool_config <codex|claude|gemini> <config dir> <home> <endpoint> <key> [model]\n";
    return 2;
  }
  const auto provider = parse_provider(argv[1]);
  if (!provider) {
    std::cerr << "unknown tool\n";
    return 2;
  }
  AdapterConnection connection;
  connection.id = "e2e";
  connection.name = "End-to-end";
  connection.provider = *provider;
  connection.api_endpoint = argv[4];
  if (argc > 6) connection.model = argv[6];
  const std::string key = argv[5];

  AdapterServices services = default_adapter_services();
  services.connection_key = [&](std::string_view id) -> std::optional<SecretString> {
    if (id == connection.id) return SecretString(key);
    return std::nullopt;
  };
  try {
    const auto adapter = make_provider_adapter(*provider, argv[2], argv[3], services);
    const auto prepared = adapter->render_managed_config(connection, key);
    for (const auto& file : prepared.files) write_file_atomically(file.path, file.contents, file.unix_mode);
    const auto status = adapter->inspect_live_config({connection}, connection.id);
    std::cout << to_json(status).dump() << "\n";
    return status.mode == ProviderRuntimeMode::Zelk ? 0 : 1;
  } catch (const AppError& error) {
    std::cerr << error.display() << "\n";
    return 1;
  }
}
