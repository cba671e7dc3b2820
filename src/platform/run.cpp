#include "platform/run.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtk/gtk.h>

#include "app/app_setup.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/tray_actions.h"
#include "base/app_error.h"
#include "base/crash_log.h"
#include "base/process_end_steps.h"
#include "base/started_programs.h"
#include "base/tls_provider.h"
#include "platform/app_context.h"
#include "platform/inherited_descriptors.h"
#include "platform/secret_service_keychain.h"
#include "platform/single_instance.h"
#include "platform/tray_host.h"
#include "platform/web_shell.h"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAutomationFlag = "--automation";

[[noreturn]] void stop(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// A start that ends once the crash hook is in place also leaves its line in the crash log.
[[noreturn]] void stop_after_setup_failure(const std::string& error) {
  if (const auto log = crash_log::installed_path()) crash_log::append(*log, "src/platform/run.cpp:" + std::to_string(__LINE__));
  stop("error while running desktop client: " + error);
}

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) return true;
  }
  return false;
}

// Set for the process a restart starts: it inherits the single-instance lock and listening socket at
// these descriptors, so the lock is never free between the two processes.
constexpr const char* kRestartMarker = "ORVANE_RESTART";
constexpr std::string_view kHandedDown = "handover";
constexpr int kHandedLockFd = 3;
constexpr int kHandedListenFd = 4;
constexpr std::chrono::milliseconds kRestartWait{30'000};

enum class RestartMarker { kNone, kHandedDown, kWaitForHolder };

// Whether this process was started by a restart, and how. The marker goes at once, so neither its
// children nor a later restart inherit it.
RestartMarker take_restart_marker() {
  const char* value = g_getenv(kRestartMarker);
  RestartMarker marker = RestartMarker::kNone;
  if (value != nullptr) marker = value == kHandedDown ? RestartMarker::kHandedDown : RestartMarker::kWaitForHolder;
  g_unsetenv(kRestartMarker);
  return marker;
}

// The lock lives in the data folder, so one folder has one instance whatever environment a launch
// comes with; the folder is made first. Returns nullptr when the launch was handed to the running
// instance; stops the process, saying why, when neither is possible.
std::unique_ptr<SingleInstance> take_instance(const fs::path& data_dir, const std::vector<std::string>& args) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) stop("error while running desktop client: " + AppError::io_errno(ec.value()).debug());
  const RestartMarker marker = take_restart_marker();
  try {
    if (marker == RestartMarker::kHandedDown) {
      if (auto adopted = SingleInstance::adopt(data_dir, kHandedLockFd, kHandedListenFd)) return adopted;
    }
    // Without a hand-over a restart waits for the lock of the process it replaces.
    return SingleInstance::acquire_or_forward(
        data_dir, args, marker == RestartMarker::kNone ? std::chrono::milliseconds{} : kRestartWait);
  } catch (const std::exception& e) {
    // The reason is a sentence for the user.
    stop(e.what());
  }
}

// Starts this executable again with the same arguments, as a process of its own: GLib's spawn hands
// it to the system's reaper, not to this process, which is about to end. The new process gets the
// instance's lock and socket; launches that arrive meanwhile wait in the socket's queue for it.
bool start_again(char** argv, const SingleInstance& instance) {
  std::vector<char*> spawn_argv{const_cast<char*>("/proc/self/exe")};
  for (char** a = argv; *a != nullptr; ++a) spawn_argv.push_back(*a);
  spawn_argv.push_back(nullptr);
  const bool hand_down = instance.lock_descriptor() >= 0 && instance.listen_descriptor() >= 0;
  gchar** env = g_environ_setenv(g_get_environ(), kRestartMarker, hand_down ? kHandedDown.data() : "1", TRUE);
  const gint source_fds[] = {instance.lock_descriptor(), instance.listen_descriptor()};
  const gint target_fds[] = {kHandedLockFd, kHandedListenFd};
  GError* error = nullptr;
  const gboolean started = g_spawn_async_with_pipes_and_fds(
      nullptr, spawn_argv.data(), env, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, -1, -1, -1,
      hand_down ? source_fds : nullptr, hand_down ? target_fds : nullptr, hand_down ? 2 : 0, nullptr, nullptr, nullptr,
      nullptr, &error);
  g_strfreev(env);
  if (!started) {
    std::fprintf(stderr, "restart: %s\n", error != nullptr ? error->message : "unknown failure");
    if (error != nullptr) g_error_free(error);
  }
  return started;
}

// The windows, the state and the menu-bar item, from GTK's start to the end of the main loop. When it
// returns every task has ended and nothing of this instance touches the data any more. True when a
// restart was asked for.
bool run_application(int argc, char** argv, const std::vector<std::string>& args, const fs::path& data_dir,
                     SingleInstance& instance) {
  gtk_init(&argc, &argv);

  // Built on a thread of its own with an 8 MiB stack, so its deep set-up does not depend on the main
  // thread's stack limit.
  AppContext context;
  try {
    context = build_app_context_on_large_stack();
  } catch (const std::exception& e) {
    stop(std::string("failed to build the application context: ") + e.what());
  }

  // The windows open before set-up runs so the page shows at once; a call that arrives before the
  // state is in place is refused by the command table instead of waiting for it.
  WebShell shell(std::move(context), {data_dir, has_arg(args, kAutomationFlag)});
  std::unique_ptr<AppState> state;
  const fs::path crash_log_path = data_dir / "logs" / "crash.log";
  Dispatcher dispatcher(
      command_table(), [&state] { return state.get(); }, &shell,
      [crash_log_path](const std::string&, const std::string&) { crash_log::append(crash_log_path, "unknown"); });
  shell.set_dispatcher(&dispatcher);
  shell.create_windows();

  try {
    state = setup_app({data_dir, make_app_keychain(), &shell});
  } catch (const AppError& e) {
    stop_after_setup_failure(e.debug());
  } catch (const std::exception& e) {
    stop_after_setup_failure(std::string("Message(\"") + e.what() + "\")");
  }

  // The menu-bar item exists from here on; the dashboard snapshots rebuild what it shows.
  TrayHost tray({
      [&](const std::string& id) {
        handle_tray_menu_event(*state, shell, [&dispatcher](std::function<void()> job) { dispatcher.spawn(std::move(job)); },
                               id);
      },
      [&shell](const PixelRect& icon) { shell.toggle_popover(icon); },
  });
  shell.set_tray(&tray);

  instance.listen([&shell](const std::vector<std::string>&) { shell.show_main_window(); });
  // A launch answered from here on would be lost with this process; on a restart the new one answers it.
  shell.set_on_quitting([&shell, &instance] {
    instance.stop_answering(shell.restart_requested() ? SingleInstance::WaitingLaunches::kKeepForSuccessor
                                                      : SingleInstance::WaitingLaunches::kRefuse);
  });
  if (should_show_main_window(args)) shell.show_main_window();

  gtk_main();
  // Tasks still running may try to update the item; from here on there is none.
  shell.set_tray(nullptr);
  // A program still running (one that hangs, or what it started) ends with the application, and none
  // starts any more; a private copy of another program's data still there goes.
  run_process_end_steps();
  instance.stop_answering(shell.restart_requested() ? SingleInstance::WaitingLaunches::kKeepForSuccessor
                                                    : SingleInstance::WaitingLaunches::kRefuse);
  return shell.restart_requested();
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything else is opened: what this process was started with must not reach its programs.
  keep_inherited_descriptors_from_programs();
  const std::vector<std::string> args(argv, argv + argc);
  // Before any thread runs: what this run starts carries its mark, by which the next start tells what
  // is left of it should this run be killed outright.
  mark_started_programs_environment();
  // Programs this process starts (the Codex CLI, Claude Code's status) run in process groups of their
  // own, out of reach of a terminal's Ctrl+C or a session's SIGTERM: those end them here first, and
  // remove the private copies of another program's data it holds.
  end_started_programs_on_termination_signals();

  // TLS must be ready before any thread can open a connection, and a failure here is fatal.
  try {
    tls_provider_ready();
  } catch (const AppError& e) {
    stop("failed to initialize TLS crypto provider: " + e.display());
  }

  const fs::path data_dir = application_data_dir();
  if (data_dir.empty()) stop("error while running desktop client: 无法确定应用数据目录");

  // A later launch hands its arguments to the running instance and ends here, before it opens
  // windows or the database a second time.
  const std::unique_ptr<SingleInstance> instance = take_instance(data_dir, args);
  if (!instance) return 0;

  // A restart starts the new process only once this one has let go of everything but the lock and
  // the socket, which pass to it; this one then ends as on quit, so its web processes end with it and
  // nothing is left behind unreaped.
  if (run_application(argc, argv, args, data_dir, *instance) && !start_again(argv, *instance)) {
    stop("error while running desktop client: restart failed");
  }
  return 0;
}

}  // namespace orvane::platform
