/*
 * Test fakes for an adapter's outside world. FakeOutside answers key lookups, environment reads
 * and program runs from its maps and records every run. The free helpers build program results,
 * connections and golden-file comparisons.
 */
#pragma once
// Fakes for what an adapter reaches outside its files: keychain copies of connection keys, the
// process environment and the login programs.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "provider_adapter/provider_adapter.h"
#include "support/temp_dir.h"

namespace orvane::testing {

struct FakeOutside {
  std::map<std::string, std::string> keys;          // connection id -> stored key
  std::map<std::string, std::string> environment;   // variable -> value
  std::map<std::string, ProgramOutput> programs;    // argv[0] -> what it answers
  std::vector<std::vector<std::string>> runs;       // every program started

  // The lambdas capture this, so the services must not outlive the FakeOutside. Later edits to its
  // maps show up in services already handed out.
  AdapterServices services() {
    AdapterServices s;
    s.connection_key = [this](std::string_view id) -> std::optional<SecretString> {
      const auto it = keys.find(std::string(id));
      if (it == keys.end()) return std::nullopt;
      return SecretString(it->second);
    };
    s.environment = [this](const std::string& name) -> std::optional<std::string> {
      const auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    // Each run is logged before the lookup, and the time limit is ignored. A program not in the
    // map yields a default ProgramOutput.
    s.run_program = [this](const std::vector<std::string>& argv, std::chrono::milliseconds) {
      runs.push_back(argv);
      const auto it = programs.find(argv.front());
      return it == programs.end() ? ProgramOutput{} : it->second;
    };
    return s;
  }
};

// Builds the result of a program that started and exited with the given status and standard
// output.
inline ProgramOutput exited_with(int status, std::string output = "") {
  ProgramOutput result;
  result.started = true;
  result.exited = true;
  result.exit_status = status;
  result.standard_output = std::move(output);
  return result;
}

inline AdapterConnection connection(std::string id, Provider provider, std::string endpoint,
                                    std::optional<std::string> model = std::nullopt,
                                    std::optional<std::string> effort = std::nullopt) {
  AdapterConnection c;
  c.id = id;
  // Inspection details show this name, for example Conn a1 for id a1.
  c.name = "Conn " + id;
  c.provider = provider;
  c.api_endpoint = std::move(endpoint);
  c.model = std::move(model);
  c.reasoning_effort = std::move(effort);
  return c;
}

// Compares with a file under golden/; ORVANE_UPDATE_GOLDEN=1 rewrites the file instead.
inline std::string golden_path(const std::string& name) {
  return (std::filesystem::path(ORVANE_TESTS_SOURCE_DIR) / "provider_adapter" / "golden" / name).string();
}
// When ORVANE_UPDATE_GOLDEN is exactly 1, the actual text is written first, so the read returns it
// and the comparison passes. Any other value only reads the stored file.
inline std::string golden(const std::string& name, const std::string& actual) {
  const auto path = golden_path(name);
  if (const char* update = std::getenv("ORVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    write_file(path, actual);
  }
  return read_file(path);
}

}  // namespace orvane::testing
