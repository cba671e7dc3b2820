/*
 * Assembles the application context from the identity constants, the main and menubar window
 * specifications, and the embedded asset table. The work runs on a pthread with an 8 MiB stack,
 * and the caller waits for it. The result, or any exception, is handed back to the calling thread.
 */
#include "platform/app_context.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "local_state/identity.h"

namespace orvane::platform {

namespace {

AppContext build_app_context() {
  AppContext ctx;
  ctx.product_name = std::string(identity::kProductName);
  ctx.version = std::string(identity::kVersion);
  ctx.identifier = std::string(identity::kAppIdentifier);

  // The main window opens centred at 1180×760 and cannot be shrunk below 930×650.
  WindowSpec main;
  main.label = "main";
  main.title = "Orvane";
  main.width = 1180;
  main.height = 760;
  main.min_size = std::make_pair(930, 650);
  main.center = true;
  ctx.windows.push_back(main);

  // The popover is fixed-size, frameless and transparent. It stays above other windows on every
  // workspace, is hidden from the taskbar, and does not take focus when shown.
  WindowSpec popover;
  popover.label = "menubar";
  popover.title = "额度状态";
  popover.width = 356;
  popover.height = 428;
  popover.resizable = false;
  popover.decorations = false;
  popover.transparent = true;
  popover.always_on_top = true;
  popover.all_workspaces = true;
  popover.skip_taskbar = true;
  popover.focus_on_show = false;
  ctx.windows.push_back(popover);

  ctx.assets = embedded_assets();
  return ctx;
}

struct Job {
  AppContext result;
  std::exception_ptr error;
};

// Every exception is caught and stored, because one escaping the thread's start routine would end
// the process instead of reaching the caller.
void* build_on_thread(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->result = build_app_context();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}
}  // namespace

AppContext build_app_context_on_large_stack() {
  constexpr size_t kStackBytes = 8 * 1024 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  Job job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_on_thread, &job);
  // The attributes can be destroyed right after pthread_create, since they affect only the
  // thread's creation.
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error(std::string("failed to spawn the context thread: ") + std::strerror(rc));
  // join blocks until the build is finished, which keeps job alive for as long as the thread
  // writes to it.
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return std::move(job.result);
}

}  // namespace orvane::platform
