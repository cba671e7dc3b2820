/*
 * Writes a POSIX shell script named codex into the given directory and makes it executable. Each
 * run appends "CODEX_HOME|arguments" to calls.log beside the script, sources on-<last argument>
 * when that file exists, and prints a version for --version. calls() reads the log back and is
 * empty before any call.
 */
#include "support/fake_codex.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace orvane::testing {

namespace fs = std::filesystem;

FakeCodex::FakeCodex(fs::path dir) : dir_(std::move(dir)) {
  write_file(dir_ / "codex",
             "#!/bin/sh\n"
             "dir=$(dirname \"$0\")\n"
             "for last in \"$@\"; do :; done\n"
             "printf '%s|%s\\n' \"$CODEX_HOME\" \"$*\" >> \"$dir/calls.log\"\n"
             "[ -f \"$dir/on-$last\" ] && . \"$dir/on-$last\"\n"
             "[ \"$1\" = --version ] && printf 'codex-cli 9.9.9\\n'\n"
             "exit 0\n");
  ::chmod((dir_ / "codex").c_str(), 0755);
}

void FakeCodex::on(const std::string& id, const std::string& shell) const { write_file(dir_ / ("on-" + id), shell); }

std::vector<std::string> FakeCodex::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvane::testing
