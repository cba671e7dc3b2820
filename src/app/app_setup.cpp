#include "app/app_setup.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/home_directory.h"
#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/crash_log.h"
#include "base/private_copy_folder.h"
#include "base/started_programs.h"
#include "app/commands/history_commands.h"
#include "local_state/identity.h"
#include "local_state/local_state_setup.h"
#include "app/commands/switching_context.h"
#include "configuration/interrupted_changes.h"
#include "configuration/config_directories.h"
#include "provider_adapter/adapter_factory.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io_errno(ec.value());
}

// The folders our writers make temporary files in, those whose files may hold a key first: each
// tool's folder and, for a file linked in from elsewhere (dotfiles), the folder the link leads to,
// where its temporary files go; then our own.
std::vector<fs::path> folders_we_write_to(const ConfigDirectories& dirs, const fs::path& data_dir) {
  std::vector<fs::path> folders;
  auto add = [&](const fs::path& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  for (Provider provider : kAllProviders) {
    for (const fs::path& file : adapter_managed_paths(dirs, provider)) {
      add(file.parent_path());
      try {
        add(resolve_write_target(file).parent_path());
      } catch (const AppError&) {  // a broken link: no folder behind it to clean
      }
    }
  }
  add(data_dir / "history-backups");
  add(dirs.backups_dir());
  add(data_dir / "diagnostics");
  return folders;
}

}  // namespace

fs::path application_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const fs::path home = home_directory();
    if (home.empty()) return {};
    base = home / ".local" / "share";
  }
  return base / std::string(identity::kAppIdentifier);
}

bool should_show_main_window(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == identity::kBackgroundFlag) return false;
  }
  return true;
}

std::unique_ptr<AppState> setup_app(const SetupInputs& inputs) {
  // Files written before this moment belong to an earlier process: what start-up may clean up.
  const auto started = fs::file_time_type::clock::now();

  // Everything below lives under the data directory, so without one nothing can start.
  if (inputs.app_data_dir.empty()) throw message_error("无法确定应用数据目录");
  const fs::path& data_dir = inputs.app_data_dir;

  // The crash log needs its directory before the hook can write to it.
  create_dirs(data_dir / "logs");

  // Installed before anything else can fail, so a crash in the rest of start-up leaves its line; it
  // rotates the log once first.
  crash_log::install(data_dir / "logs" / "crash.log");

  // An earlier run killed outright left running what the programs it started had started in turn
  // (the kernel ends only the programs themselves): that goes before this run starts any, so that
  // nothing of it holds the Codex data or counts as a running Codex. From here on the record is this
  // run's.
  const fs::path started_programs_record = data_dir / "started-programs";
  for (const std::string& line : end_programs_left_running(started_programs_record)) {
    crash_log::append_note(data_dir / "logs" / "crash.log", line);
  }
  keep_record_of_started_programs(started_programs_record);

  // Private copies of another program's database that a run killed outright left behind hold that
  // program's secrets; those no running process owns go.
  for (const fs::path& parent : private_copy_parents()) remove_abandoned_private_copies(parent);

  auto state = std::make_unique<AppState>();
  state->app_data_dir = data_dir;
  state->keychain = inputs.keychain;
  state->shell = inputs.shell;

  // The settings the configuration directories read come from the database, so it opens (and
  // migrates) first.
  state->db = open_app_database(data_dir);
  // A value this version cannot read (a newer version's, a damaged file's) stops nothing: it is kept as
  // it is and said here once per start.
  for (const std::string& line : unreadable_local_state_notes(*state->db)) {
    crash_log::append_note(data_dir / "logs" / "crash.log", line);
  }

  // The tools' default configuration directories hang off the home directory.
  const fs::path home = home_directory();
  if (home.empty()) throw message_error("无法确定当前用户主目录");

  // Backups hold copies of keys, so the directory is made owner-only on every start, also when it
  // already existed.
  const fs::path backups_dir = prepare_backups_dir(data_dir);

  // A custom directory pinned in the settings wins over the environment and the default.
  state->config_dirs = std::make_shared<ConfigDirectories>(home, backups_dir);
  state->config_dirs->load_custom_dirs(*state->db);

  // A process that died mid-write left its temporary files; they go before anything else runs.
  for (const fs::path& folder : folders_we_write_to(*state->config_dirs, data_dir)) {
    remove_stale_temporaries(folder, inputs.temporaries_older_than);
  }

  // A switch or restore that an earlier process did not live to finish is undone before any page or
  // command can see the tool's files, and backup files whose row never came are removed.
  const BackupContext backups = backup_context(*state);
  for (const std::string& line : undo_interrupted_changes(backups, state->provider_switch_locks)) {
    crash_log::append_note(data_dir / "logs" / "crash.log", line);
  }
  remove_backup_files_without_row(backups, started);

  // A history migration or restore that an earlier process did not live to finish is undone (or
  // finished) from its backup before any command can read or change the Codex data.
  if (const auto note = recover_interrupted_history(*state)) {
    crash_log::append_note(data_dir / "logs" / "crash.log", *note);
  }

  // One HTTP client for every call, so connections and the TLS set-up are shared.
  state->http_client = build_shared_http_client();

  // An unreadable stored session leaves the user signed out rather than stopping the start.
  state->session = restore_session_store(inputs.keychain);

  // The service endpoint is resolved on first use, not here, so a start without network is not slowed;
  // the update flag and the switch locks start cleared (AppState's defaults).
  state->endpoint = std::make_shared<EndpointResolver>();

  // The menu-bar item ("zelk-tray", tooltip "Orvane", the brand image) belongs here once the shell
  // has one. Whether the main window shows is the caller's decision (`should_show_main_window`), since
  // a start at login stays in the background.
  return state;
}

}  // namespace orvane
