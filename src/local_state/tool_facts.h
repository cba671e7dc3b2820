#pragma once
// What differs from one managed tool to the next, in one table, so that adding or changing a tool is
// one row here instead of a branch in every module that names the tools. The tool's own names
// (provider_text, provider_display_name) come with the enum.
#include <array>
#include <span>
#include <string_view>

#include "local_state/provider.h"

namespace orvane {

struct ToolFacts {
  Provider provider;
  // The official pseudo connection's label, group and the tool's own public endpoint.
  std::string_view official_connection_name;
  std::string_view official_group_name;
  std::string_view official_api_endpoint;
  // The configuration directory's name in the home directory: ".codex".
  std::string_view default_dir_name;
  // The environment variables that move the configuration directory, in the order they are consulted.
  std::span<const std::string_view> config_dir_env_vars;
  // Environment variables that override the written configuration when the tool starts.
  std::span<const std::string_view> conflicting_env_vars;
  // The relay platforms whose keys this tool can use (compared case-sensitively).
  std::span<const std::string_view> relay_platforms;
  // Shown after a change of the tool's configuration.
  std::string_view restart_hint;
  // The name of the tool's model API, shown with a connectivity check's endpoint.
  std::string_view protocol_label;
  // Whether the tool's model list request names the client's version (client_version=...).
  bool model_list_names_client_version;
  // The header that carries the key again beside Authorization in the tool's own protocol ("" for none).
  std::string_view api_key_header;
  // The API version header the tool's own protocol requires, and its value ("" for none).
  std::string_view api_version_header;
  std::string_view api_version;
};

const ToolFacts& tool_facts(Provider provider);

}  // namespace orvane
