#include "codex_history/codex_running.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "app/app_error.h"

extern char** environ;

namespace orvane {

bool process_name_running(std::string_view name) {
  std::string program = "pgrep";
  std::string exact = "-x";
  std::string pattern(name);
  char* argv[] = {program.data(), exact.data(), pattern.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pgrep", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool is_codex_running() { return process_name_running("Codex") || process_name_running("codex"); }

void codex_running_error(const CodexRunningCheck& check, std::string_view action) {
  if (check && check()) {
    throw message_error(fmt::format("Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{}", action));
  }
}

}  // namespace orvane
