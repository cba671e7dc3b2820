#pragma once
// Runs a program with an argument vector (no shell) and collects its standard output.
#include <string>
#include <vector>

namespace orvane::testing {

struct ProcessResult {
  int exit_code;  // -1 when it did not exit normally
  std::string output;
};

// `env` entries ("NAME=value") are added to the current environment, replacing same-named ones.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace orvane::testing
