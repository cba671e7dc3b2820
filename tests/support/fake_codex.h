#pragma once
// A stand-in for the Codex command-line program: a shell script that logs every call (CODEX_HOME and
// the arguments), answers "--version", and for a session id runs the shell snippet a test set for it
// (by default it succeeds without output).
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

class FakeCodex {
 public:
  // Writes the script as `dir`/codex.
  explicit FakeCodex(std::filesystem::path dir);
  std::string program() const { return (dir_ / "codex").string(); }
  // The snippet runs in the script for calls whose last argument is `id` ("--version" for the probe).
  void on(const std::string& id, const std::string& shell) const;
  // One line per call: "<CODEX_HOME>|<arguments joined by spaces>".
  std::vector<std::string> calls() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace orvane::testing
