#include "platform/run.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "app/app_setup.h"
#include "app/commands.h"
#include "base/crash_log.h"
#include "app/dispatcher.h"
#include "app/tray_actions.h"
#include "base/tls_provider.h"
#include "platform/app_context.h"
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

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);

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
  std::unique_ptr<SingleInstance> instance;
  try {
    instance = SingleInstance::acquire_or_forward(SingleInstance::default_dir(data_dir), args);
  } catch (const std::exception& e) {
    stop(std::string("error while running desktop client: ") + e.what());
  }
  if (!instance) return 0;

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
  CommandRegistry registry;
  register_all_commands(registry);
  std::unique_ptr<AppState> state;
  const fs::path crash_log_path = data_dir / "logs" / "crash.log";
  Dispatcher dispatcher(
      registry, [&state] { return state.get(); }, &shell,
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

  instance->listen([&shell](const std::vector<std::string>&) { shell.show_main_window(); });
  if (should_show_main_window(args)) shell.show_main_window();

  gtk_main();
  // Tasks still running may try to update the item; from here on there is none.
  shell.set_tray(nullptr);

  if (shell.restart_requested()) {
    // The lock and the socket close on exec, so the new image becomes the single instance.
    instance.reset();
    execv("/proc/self/exe", argv);
    stop("error while running desktop client: restart failed");
  }
  return 0;
}

}  // namespace orvane::platform
