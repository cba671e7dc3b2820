#pragma once
// The running instance's side of the single-instance socket: accepts later launches and reads each
// one's arguments on the GLib main context without ever blocking it. Every client has a time and a
// size limit and only a bounded number are read at once, so local processes that connect and stall
// (or send without end) neither freeze the window nor use up descriptors or memory; the launches
// behind them are served meanwhile.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <glib.h>

#include "base/unique_fd.h"

namespace orvane::platform {

struct LaunchReceiverLimits {
  // A later launch sends its arguments at once; a client still incomplete after this is dropped.
  std::chrono::milliseconds per_client{2000};
  // A message longer than this is dropped.
  std::size_t max_message = 64 * 1024;
  // Clients read at the same time; further ones wait in the socket's queue until a slot frees.
  std::size_t max_pending = 16;
  // After accepting fails for want of resources (no descriptor left, say), the listener rests this
  // long before it tries again, instead of waking at once for the same waiting client.
  std::chrono::milliseconds accept_retry{250};
};

class LaunchReceiver {
 public:
  using LaunchFn = std::function<void(std::vector<std::string> args)>;

  // Watches `listen_fd` (a listening, non-blocking socket that stays the caller's) on the default main
  // context. A client that sends its arguments and ends its side is answered with one byte "k" and
  // `on_launch` runs with the arguments; one that is not of this user, stays silent too long or sends
  // too much is closed without an answer.
  LaunchReceiver(int listen_fd, LaunchFn on_launch, LaunchReceiverLimits limits = {});
  ~LaunchReceiver();
  LaunchReceiver(const LaunchReceiver&) = delete;
  LaunchReceiver& operator=(const LaunchReceiver&) = delete;

 private:
  struct Client {
    LaunchReceiver* owner;
    UniqueFd fd;
    std::string message;
    guint read_source = 0;
    guint timeout_source = 0;
  };
  using ClientList = std::list<Client>;

  static gboolean on_listen_ready(int fd, GIOCondition condition, gpointer self);
  static gboolean on_client_ready(int fd, GIOCondition condition, gpointer client);
  static gboolean on_client_timeout(gpointer client);
  static gboolean on_accept_retry(gpointer self);

  enum class AcceptOutcome { kDrained, kFull, kFailing };

  void watch_listener();
  AcceptOutcome accept_clients();
  // Reads what the client has sent so far; true when it is finished with (answered or dropped).
  bool read_client(Client& client);
  void release(Client& client);

  int listen_fd_;
  LaunchFn on_launch_;
  LaunchReceiverLimits limits_;
  guint listen_source_ = 0;
  guint retry_source_ = 0;
  ClientList clients_;
};

}  // namespace orvane::platform
