/*
 * Wraps one call of a command. The constructor rejects payload keys that the command's table row
 * does not declare. Each typed reader goes through raw_arg, which checks that the key is declared,
 * that the payload is JSON rather than bytes, and that the key is present. Then `arg` applies a
 * strict reader and turns its JsonReadError into the shell's invalid-args error naming the key.
 */
#include "app/command_call.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/command_spec.h"

namespace orvane {

CommandCall::CommandCall(const CommandSpec& spec, Json payload, bool bytes_payload, std::string window_label,
                         AppState* state, ShellServices* shell)
    : spec_(spec),
      payload_(std::move(payload)),
      bytes_payload_(bytes_payload),
      window_label_(std::move(window_label)),
      state_(state),
      shell_(shell) {
  // A key the command's row does not list is a misspelt or newer argument: read as absent, it would
  // silently change what the command does.
  if (bytes_payload_ || !payload_.is_object()) return;
  // A bytes or non-object payload has no keys to check here; raw_arg refuses to read from either
  // later.
  for (auto it = payload_.begin(); it != payload_.end(); ++it) {
    if (!spec_.declares(it.key())) {
      throw invalid_args(it.key(), fmt::format("未知参数 `{}`：此版本的命令 {} 没有这个参数", it.key(), spec_.name));
    }
  }
}

std::string_view CommandCall::command() const { return spec_.name; }

AppState& CommandCall::state() {
  // A call built without state fails only when a handler asks for it, so commands that never touch
  // the state still run.
  if (state_ == nullptr) {
    throw ShellError(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        "state", spec_.name));
  }
  return *state_;
}

ShellServices& CommandCall::shell() {
  if (shell_ == nullptr) throw ShellError("Orvane 错误：窗口服务不可用");
  return *shell_;
}

ShellError CommandCall::invalid_args(std::string_view key, std::string_view inner) const {
  return ShellError(fmt::format("invalid args `{}` for command `{}`: {}", key, spec_.name, inner));
}

const Json& CommandCall::raw_arg(std::string_view key) const {
  // An undeclared key is a fault of the handler, not bad input. As a logic_error it reaches
  // describe_command_failure's generic branch, so the page gets the fixed internal-failure
  // sentence, not this text.
  if (!spec_.declares(key)) {
    throw std::logic_error(fmt::format("command {} reads the argument {}, which its table row does not list", spec_.name, key));
  }
  if (bytes_payload_) {
    throw invalid_args(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        spec_.name, key));
  }
  const auto it = payload_.is_object() ? payload_.find(std::string(key)) : payload_.end();
  if (!payload_.is_object() || it == payload_.end()) {
    throw invalid_args(key, fmt::format("command {} missing required key {}", spec_.name, key));
  }
  return *it;
}

std::string CommandCall::text(std::string_view key) const { return arg(key, json_reader::read_string); }
bool CommandCall::boolean(std::string_view key) const { return arg(key, json_reader::read_bool); }
int64_t CommandCall::integer(std::string_view key) const { return arg(key, json_reader::read_i64); }
Provider CommandCall::provider(std::string_view key) const { return arg(key, provider_from_json); }
std::vector<std::string> CommandCall::text_list(std::string_view key) const {
  return arg(key, json_reader::read_string_list);
}
CodexSessionAction CommandCall::session_action(std::string_view key) const {
  // The value read_unit_enum returns is cast straight to CodexSessionAction, so the order of these
  // three names is tied to the enum's values.
  return arg(key, [](const Json& v) {
    return static_cast<CodexSessionAction>(json_reader::read_unit_enum(v, {"archive", "unarchive", "delete"}));
  });
}

}  // namespace orvane
