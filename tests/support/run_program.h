#pragma once
// Runs a program (argv only, no shell) with the given standard input and collects its standard output.
#include <string>
#include <vector>

namespace orvane::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when the program could not be started or ended by a signal
  std::string out;
};

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace orvane::testing
