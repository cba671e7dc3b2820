#include "codex_storage/codex_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/file_read.h"
#include "base/printable_text.h"
#include "base/program_runner.h"
#include "base/text.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kVersionLimit = 120;
constexpr size_t kMessageLimit = 400;
// Enough for any message worth showing; the rest of a chatty program's output is read and dropped.
constexpr size_t kOutputCap = 64 * 1024;

// `prefix` of an npmrc file ("prefix=~/.npm-packages", spaces around "=" allowed, ";" and "#" begin
// comments); "~/" and "$HOME" are expanded as npm does.
std::optional<std::string> npmrc_prefix(const fs::path& file, const std::optional<fs::path>& home) {
  // A file that cannot be read names no prefix, like a missing one.
  std::optional<FileContents> npmrc;
  try {
    npmrc = read_file_if_exists(file, kToolFileMaxBytes);
  } catch (const AppError&) {
  }
  if (!npmrc) return std::nullopt;
  std::optional<std::string> prefix;
  std::string_view rest = npmrc->bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view text = trim_white_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || trim_white_space(text.substr(0, equals)) != "prefix") continue;
    prefix = std::string(trim_white_space(text.substr(equals + 1)));
  }
  if (!prefix || prefix->empty()) return std::nullopt;
  if (home) {
    if (*prefix == "~" || prefix->starts_with("~/")) return home->string() + prefix->substr(1);
    if (prefix->starts_with("${HOME}")) return home->string() + prefix->substr(7);
    if (prefix->starts_with("$HOME")) return home->string() + prefix->substr(5);
  }
  return prefix;
}

// An executable file (not a folder) at `path`.
bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Whether the candidate could be started at all: an executable file at its path or, for a bare name,
// in a folder of the search path (an empty entry being the working folder), as the program runner
// looks it up. One that could not be started is passed over either way; asking the file system first
// spares a child process for each of the places where a user has no program, which costs milliseconds
// apiece on a busy machine. Without a search path the runner's own default decides.
bool may_start(const std::string& candidate) {
  if (candidate.find('/') != std::string::npos) return executable_file(candidate);
  const char* search = std::getenv("PATH");
  if (search == nullptr) return true;
  std::string_view rest(search);
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (executable_file((folder.empty() ? std::string(".") : std::string(folder)) + "/" + candidate)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::vector<std::string> codex_cli_candidates(const std::optional<fs::path>& home, const EnvLookup& env) {
  std::vector<std::string> out = {"codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex"};
  if (home) {
    for (const char* relative : {".local/bin/codex", ".volta/bin/codex", ".npm-global/bin/codex"}) {
      out.push_back((*home / relative).string());
    }
  }
  out.push_back("/usr/bin/codex");
  std::optional<std::string> prefix;
  if (env) prefix = env("npm_config_prefix");
  if ((!prefix || prefix->empty()) && env) prefix = env("NPM_CONFIG_PREFIX");
  if ((!prefix || prefix->empty()) && home) prefix = npmrc_prefix(*home / ".npmrc", home);
  if (prefix && prefix->starts_with('/')) out.push_back((fs::path(*prefix) / "bin/codex").string());
  std::vector<std::string> unique;
  for (auto& candidate : out) {
    if (std::find(unique.begin(), unique.end(), candidate) == unique.end()) unique.push_back(std::move(candidate));
  }
  return unique;
}

long long time_limit_seconds(std::chrono::milliseconds time_limit) {
  return std::chrono::ceil<std::chrono::seconds>(time_limit).count();
}

std::string unanswered_cli_text(const std::string& program, std::chrono::milliseconds time_limit) {
  return fmt::format("Codex CLI（{}）在 {} 秒内没有回应版本查询，已停止等待", utf8_lossy(program),
                     time_limit_seconds(time_limit));
}

CodexCliProbe find_codex_cli(const std::vector<std::string>& candidates, std::chrono::milliseconds time_limit) {
  // One deadline for all the places: a program that hangs at one of them (often the same program
  // reached by several links) is waited for once, not once per place.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  CodexCliProbe probe;
  for (const auto& candidate : candidates) {
    if (!may_start(candidate)) continue;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const ProgramOutput output = run_program({{candidate, "--version"}, {}, left, kOutputCap});
    if (output.timed_out) {
      probe.unanswered = candidate;
      break;
    }
    if (!output.succeeded()) continue;
    CodexCli cli{candidate, std::nullopt};
    // Shown in one line of the page: the first line with something printable in it, its control
    // characters dropped (a version never holds any).
    const std::string text = utf8_lossy(output.standard_output);
    std::string_view rest = text;
    while (!rest.empty() && !cli.version) {
      const size_t end = rest.find_first_of("\r\n");
      std::string line = printable_prefix(rest.substr(0, end), kVersionLimit);
      if (!line.empty()) cli.version = std::move(line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    probe.cli = std::move(cli);
    return probe;
  }
  return probe;
}

SessionActionOutcome run_codex_session_action(const CodexCli& cli, const fs::path& codex_home,
                                              CodexSessionAction action, const std::string& session_id,
                                              std::chrono::milliseconds time_limit) {
  std::vector<std::string> argv = {cli.program};
  for (auto& argument : codex_session_action_arguments(action, session_id)) argv.push_back(std::move(argument));
  const ProgramOutput output = run_program({argv, {{"CODEX_HOME", codex_home.string()}}, time_limit, kOutputCap});
  if (!output.started) {
    return {fmt::format("无法启动 Codex CLI：{}", file_failure_text(output.start_error, utf8_lossy(cli.program))), false};
  }
  if (output.timed_out) {
    // The program and what it started were killed, so the storage lock is not held by a hung child.
    return {fmt::format("Codex CLI 超过 {} 秒仍未完成，已被终止", time_limit_seconds(time_limit)), true};
  }
  if (output.succeeded()) return {};
  const std::string& shown = output.standard_error.empty() ? output.standard_output : output.standard_error;
  std::string message = printable_prefix(shown, kMessageLimit, LineBreaks::Keep);
  if (message.empty()) message = "Codex CLI 未完成操作";
  return {std::move(message), false};
}

}  // namespace orvane
