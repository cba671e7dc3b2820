#include "app/dispatcher.h"

#include <fmt/format.h>

#include "app/command_call.h"
#include "app/command_failure.h"

namespace orvane {

namespace {
// Generous limits: a task that waits on the network or a lock holds a thread, and no task waits for
// another task of its own pool.
constexpr size_t kMaxTaskThreads = 64;
// For each blocking command. Such a command works on files and programs that are not this program's
// (another program's database, the Codex program) and may wait on them for as long as they make it:
// with a pool of its own, calls of one command that hang can only hold up later calls of the same
// command, never the others.
constexpr size_t kMaxBlockingThreadsPerCommand = 16;
}  // namespace

Dispatcher::Dispatcher(std::span<const CommandSpec> commands, std::function<AppState*()> state, ShellServices* shell,
                       InternalFailureFn on_internal_failure)
    : commands_(commands),
      state_(std::move(state)),
      shell_(shell),
      on_internal_failure_(std::move(on_internal_failure)),
      tasks_("task", kMaxTaskThreads) {
  for (const CommandSpec& spec : commands_) {
    if (spec.mode != RunMode::BlockingTask) continue;
    // Thread names are short: "blocking-7-2" is the second worker of the table's eighth command.
    blocking_.emplace(spec.name, std::make_unique<ThreadPool>(fmt::format("blocking-{}", &spec - commands_.data()),
                                                              kMaxBlockingThreadsPerCommand));
  }
}

void Dispatcher::dispatch(InvokeRequest request, ReplyFn reply) {
  const CommandSpec* spec = find_command(commands_, request.command);
  if (spec == nullptr) {
    reply({false, Json(fmt::format("Command {} not found", request.command))});
    return;
  }
  switch (spec->mode) {
    case RunMode::Inline:
      run(*spec, request, reply);
      return;
    case RunMode::Task:
    case RunMode::BlockingTask: {
      const std::string command = request.command;
      auto job = [this, spec, req = std::move(request), reply]() mutable { run(*spec, req, reply); };
      try {
        (spec->mode == RunMode::Task ? tasks_ : *blocking_.at(spec->name)).submit(std::move(job));
      } catch (...) {
        // No worker could be started: the call is answered here, by the same rule as a failed body.
        reply({false, Json(failure_text(command))});
      }
      return;
    }
  }
}

void Dispatcher::run(const CommandSpec& spec, InvokeRequest& request, const ReplyFn& reply) {
  InvokeReply answer{false, Json()};
  try {
    CommandCall call(spec, std::move(request.payload), request.bytes_payload, request.window_label, state_(), shell_);
    if (spec.text_handler != nullptr) {
      std::string text = spec.text_handler(call);
      answer = {true, Json(), std::move(text)};
    } else {
      Json result = spec.handler(call);
      answer = {true, std::move(result)};
    }
  } catch (...) {
    answer = {false, Json(failure_text(request.command))};
  }
  reply(std::move(answer));
}

std::string Dispatcher::failure_text(const std::string& command) {
  CommandFailure failure = describe_command_failure(std::current_exception(), command);
  if (failure.internal_detail && on_internal_failure_) on_internal_failure_(command, *failure.internal_detail);
  return std::move(failure.page_text);
}

}  // namespace orvane
