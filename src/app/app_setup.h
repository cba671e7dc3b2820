#pragma once
// Start-up of the application state: the setup steps that run once, in order, before the event loop
// and before any command can reach the state. The platform shell calls `setup_app` and then shows
// the main window unless the process was started in the background.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "base/temporary_files.h"

namespace orvane {

struct SetupInputs {
  std::filesystem::path app_data_dir;       // resolved by the shell (step 1)
  std::shared_ptr<Keychain> keychain;       // the platform keychain
  ShellServices* shell = nullptr;
  // Our temporary files older than this, left by a process that died mid-write, are removed from
  // every folder we write to.
  std::chrono::system_clock::time_point temporaries_older_than = process_start_time();
};

// Runs the setup steps and returns the assembled state. Throws AppError; the caller ends the start.
std::unique_ptr<AppState> setup_app(const SetupInputs& inputs);

// True unless one argument is exactly "--background" (compared whole).
bool should_show_main_window(const std::vector<std::string>& args);

// `$XDG_DATA_HOME/com.zelk.desktop`, or `~/.local/share/com.zelk.desktop` when XDG_DATA_HOME is unset,
// empty or relative. Empty when neither it nor the home directory is known.
std::filesystem::path application_data_dir();

}  // namespace orvane
