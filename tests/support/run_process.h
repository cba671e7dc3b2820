#pragma once
// Runs a program with an argument vector (no shell) and collects its standard output.
#include <string>
#include <vector>

namespace orvane::testing {

struct ProcessResult {
  int exit_code;  // -1 when it did not exit normally
  std::string output;
};

ProcessResult run_process(const std::vector<std::string>& argv);

}  // namespace orvane::testing
