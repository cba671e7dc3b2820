#pragma once
// What a command's handler sees of one call: its arguments, the shared state and the shell.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"
#include "codex_storage/session_action.h"
#include "local_state/provider.h"

namespace orvane {

struct AppState;
struct CommandSpec;
class ShellServices;

// A failure the shell itself reports (argument decoding, missing state): its text goes to the page as is.
class ShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandCall {
 public:
  // Throws the shell's "invalid args" error for a payload key the command's row does not list.
  CommandCall(const CommandSpec& spec, Json payload, bool bytes_payload, std::string window_label, AppState* state,
              ShellServices* shell);

  std::string_view command() const;
  const std::string& window_label() const { return window_label_; }

  // The shared state; a call without one fails with the shell's "state not managed" text.
  AppState& state();
  ShellServices& shell();

  // Argument readers. Each looks the key up, reads the value strictly and on failure throws the
  // shell's "invalid args" error naming the key and the command. Reading a key that the command's
  // row in the table does not list is a fault of the handler: std::logic_error.
  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  Provider provider(std::string_view key) const;
  CodexSessionAction session_action(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;

  // Any other argument type: `read` turns the raw value into the result and throws JsonReadError.
  template <typename Read>
  auto arg(std::string_view key, Read&& read) const -> decltype(read(std::declval<const Json&>())) {
    const Json& raw = raw_arg(key);
    try {
      return read(raw);
    } catch (const JsonReadError& e) {
      throw invalid_args(key, e.what());
    }
  }

 private:
  const Json& raw_arg(std::string_view key) const;
  ShellError invalid_args(std::string_view key, std::string_view inner) const;

  const CommandSpec& spec_;
  Json payload_;
  bool bytes_payload_;
  std::string window_label_;
  AppState* state_;
  ShellServices* shell_;
};

}  // namespace orvane
