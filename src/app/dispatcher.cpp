#include "app/dispatcher.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "app/command_call.h"

namespace orvane {

namespace {
// Generous limits: a task that waits on the network or a lock holds a thread, and no task waits for
// another task of its own pool.
constexpr size_t kMaxTaskThreads = 64;
constexpr size_t kMaxBlockingThreads = 32;
}  // namespace

Dispatcher::Dispatcher(const CommandRegistry& registry, std::function<AppState*()> state, ShellServices* shell,
                       InternalFailureFn on_internal_failure)
    : registry_(registry),
      state_(std::move(state)),
      shell_(shell),
      on_internal_failure_(std::move(on_internal_failure)),
      tasks_("task", kMaxTaskThreads),
      blocking_("blocking", kMaxBlockingThreads) {}

void Dispatcher::dispatch(InvokeRequest request, ReplyFn reply) {
  const auto entry = registry_.find(request.command);
  if (!entry) {
    reply({false, Json(fmt::format("Command {} not found", request.command))});
    return;
  }
  switch (entry->spec->mode) {
    case RunMode::Inline:
      run(*entry, request, reply);
      return;
    case RunMode::Task:
    case RunMode::BlockingTask: {
      auto job = [this, e = *entry, req = std::move(request), reply]() mutable { run(e, req, reply); };
      (entry->spec->mode == RunMode::Task ? tasks_ : blocking_).submit(std::move(job));
      return;
    }
  }
}

void Dispatcher::run(const CommandRegistry::Entry& entry, InvokeRequest& request, const ReplyFn& reply) {
  InvokeReply answer{false, Json()};
  try {
    CommandCall call(request.command, std::move(request.payload), request.bytes_payload, request.window_label,
                     state_(), shell_);
    Json result = (*entry.handler)(call);
    answer = {true, std::move(result)};
  } catch (const AppError& e) {
    answer = {false, Json(e.display())};
  } catch (const ShellError& e) {
    answer = {false, Json(std::string(e.what()))};
  } catch (const std::exception& e) {
    if (on_internal_failure_) on_internal_failure_(request.command, e.what());
    answer = {false, Json(fmt::format("命令 {} 执行时发生内部错误，已记录到崩溃日志", request.command))};
  } catch (...) {
    if (on_internal_failure_) on_internal_failure_(request.command, "unknown exception");
    answer = {false, Json(fmt::format("命令 {} 执行时发生内部错误，已记录到崩溃日志", request.command))};
  }
  reply(std::move(answer));
}

}  // namespace orvane
