#pragma once
// One running instance per user: the first launch holds an exclusive lock and listens on a private
// socket; a later launch forwards its arguments there and exits. The kernel drops the lock when the
// first instance ends (also when it is killed), and both descriptors close on exec. A restart hands
// both descriptors to the process that replaces this one, so the lock is never free in between and a
// launch meanwhile waits in the socket's queue for the new instance instead of taking its place.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/launch_receiver.h"

namespace orvane::platform {

class SingleInstance {
 public:
  using SecondLaunchFn = LaunchReceiver::LaunchFn;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock in `dir`, or forwards `args` to the holder. Returns the guard of the first
  // instance, or nullptr when the arguments were handed to a running instance. Throws
  // std::runtime_error when neither is possible within `give_up_after`. For `wait_for_holder` a held
  // lock is waited for instead of forwarded to (a restart whose hand-over failed waits for the
  // instance it replaces to end). A holder that is still starting (its socket queues the launch) is
  // waited for; one that is quitting refuses the launch, which then retries until the lock is free.
  static std::unique_ptr<SingleInstance> acquire_or_forward(
      const std::filesystem::path& dir, const std::vector<std::string>& args,
      std::chrono::milliseconds wait_for_holder = std::chrono::milliseconds::zero(),
      std::chrono::milliseconds give_up_after = std::chrono::seconds(30));

  // Takes over the lock and the listening socket a restarting instance of `dir` handed down. Returns
  // nullptr (and closes both) when they are not that instance's lock, still held, and its listening
  // socket; the caller then falls back to acquire_or_forward.
  static std::unique_ptr<SingleInstance> adopt(const std::filesystem::path& dir, int lock_fd, int listen_fd);

  // Starts accepting later launches on the GLib main context; `on_second_launch` runs on the main thread.
  // The launches are read without blocking it (see LaunchReceiver).
  void listen(SecondLaunchFn on_second_launch);

  // What happens to launches still waiting in the socket's queue once this instance stops answering.
  enum class WaitingLaunches {
    kRefuse,          // quitting: each is told no at once and retries until the lock is free
    kKeepForSuccessor  // restarting: the successor adopts the socket and answers them
  };
  // Called as the instance begins to quit or restart (on the main thread, before its loop ends): from
  // here on no launch is answered by an instance that would not live to show its window.
  void stop_answering(WaitingLaunches waiting);

  // The descriptors a restart hands to its successor (see adopt); -1 once closed.
  int lock_descriptor() const { return lock_fd_; }
  int listen_descriptor() const { return listen_fd_; }

  // The directory used when none is configured: $XDG_RUNTIME_DIR, else the given fallback.
  static std::filesystem::path default_dir(const std::filesystem::path& fallback);

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);

  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  std::unique_ptr<LaunchReceiver> receiver_;
};

}  // namespace orvane::platform
