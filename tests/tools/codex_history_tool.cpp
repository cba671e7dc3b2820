// Drives the Codex history migration on a real Codex home for tests/tools/codex_history_run.
// Usage: orvane_codex_history_tool preview <codex home> <data dir>
//        orvane_codex_history_tool migrate <codex home> <data dir>     (preview, then apply it)
//        orvane_codex_history_tool restore <codex home> <data dir> <backup id>
// Prints the command's JSON result. The backup master key lives in <data dir>/test-keychain.json so
// that a later restore can open the backup; the caller makes sure that Codex is not running.
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "base/home_directory.h"
#include "base/json.h"
#include "local_state/keychain.h"
#include "codex_history/codex_locations.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"

namespace {

class FileKeychain : public orvane::Keychain {
 public:
  explicit FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}
  const std::string& service() const override { return service_; }
  std::optional<orvane::SecretString> get_password(std::string_view account) override {
    const auto entries = load();
    const auto it = entries.find(std::string(account));
    if (it == entries.end()) return std::nullopt;
    return orvane::SecretString(it->get<std::string>());
  }
  void set_password(std::string_view account, std::string_view password) override {
    auto entries = load();
    entries[std::string(account)] = std::string(password);
    std::ofstream(file_) << entries.dump();
  }
  bool delete_password(std::string_view) override { return false; }

 private:
  orvane::SortedJson load() const {
    std::ifstream in(file_);
    if (!in) return orvane::SortedJson::object();
    return orvane::SortedJson::parse(std::string{std::istreambuf_iterator<char>(in), {}});
  }
  std::filesystem::path file_;
  std::string service_ = "com.zelk.desktop.test";
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc < 4) {
    std::cerr << "usage: orvane_codex_history_tool preview|migrate|restore <codex home> <data dir> [id]\n";
    return 2;
  }
  const std::string action = argv[1];
  try {
    const std::filesystem::path home = home_directory();
    const CodexLocations locations = resolve_codex_locations(argv[2], argv[3], process_environment(),
                                                             home.empty() ? std::nullopt : std::optional(home));
    FileKeychain keychain(std::filesystem::path(argv[3]) / "test-keychain.json");
    const CodexRunningCheck not_running = [] { return false; };
    Json result;
    if (action == "preview") {
      result = to_json(build_history_plan(locations, "custom"));
    } else if (action == "migrate") {
      const auto plan = build_history_plan(locations, "custom");
      result = to_json(apply_history_migration(locations, {"custom", plan.snapshot_token, true}, keychain, not_running));
    } else if (action == "restore" && argc == 5) {
      result = to_json(restore_codex_history(locations, argv[4], keychain, not_running));
    } else {
      return 2;
    }
    std::cout << result.dump() << "\n";
    return 0;
  } catch (const AppError& e) {
    std::cerr << e.display() << "\n";
    return 1;
  }
}
