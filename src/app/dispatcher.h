#pragma once
// Routes one call of the page to its command: inline on the calling thread, or as a task on a pool.
// Every call is answered exactly once, also when a command body fails unexpectedly. Task commands
// share one pool (what they wait on, the relay service, has deadlines); each blocking command has a
// pool of its own, so that none can take the threads the others need.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/command_table.h"
#include "base/json.h"
#include "base/thread_pool.h"

namespace orvane {

struct AppState;
class ShellServices;

struct InvokeRequest {
  std::string command;
  Json payload;               // the named arguments (an object)
  bool bytes_payload = false; // the page sent raw bytes instead of named arguments
  std::string window_label;   // "main" or "menubar"
};

// A resolved call: `ok` with the JSON result, or rejected with the error text as a JSON string. A
// command that writes its answer itself gives it as `text` (JSON text), and `value` is then unused.
struct InvokeReply {
  bool ok;
  Json value;
  std::optional<std::string> text;
};

using ReplyFn = std::function<void(InvokeReply)>;
// Records a failure that escaped a command body (the crash log).
using InternalFailureFn = std::function<void(const std::string& command, const std::string& what)>;

class Dispatcher {
 public:
  // `commands` is the command table (tests put in their own) and must outlive the dispatcher.
  Dispatcher(std::span<const CommandSpec> commands, std::function<AppState*()> state, ShellServices* shell,
             InternalFailureFn on_internal_failure);

  // Answers through `reply`, either before returning (inline commands, unknown names) or later from a
  // worker thread.
  void dispatch(InvokeRequest request, ReplyFn reply);
  // Runs work that is not a page call (the menu-bar actions) on the same task pool as the commands.
  void spawn(std::function<void()> job) { tasks_.submit(std::move(job)); }

 private:
  void run(const CommandSpec& spec, InvokeRequest& request, const ReplyFn& reply);
  // The page's text for the failure being handled; unexpected failures are recorded first.
  std::string failure_text(const std::string& command);

  std::span<const CommandSpec> commands_;
  std::function<AppState*()> state_;
  ShellServices* shell_;
  InternalFailureFn on_internal_failure_;
  ThreadPool tasks_;
  std::map<std::string_view, std::unique_ptr<ThreadPool>> blocking_;  // by command name
};

}  // namespace orvane
