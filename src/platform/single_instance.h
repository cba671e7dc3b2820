#pragma once
// One running instance per data folder: the first launch holds an exclusive lock on a file in the
// data folder and listens on a socket; a later launch forwards its arguments there and exits. The
// lock belongs to the folder, not to the session a launch comes from, so launches with another
// environment (a second login of the same user, `su`, another XDG_RUNTIME_DIR) meet the same
// instance instead of starting one of their own next to it.
//
// The socket has an abstract name (no file: no path length limit, nothing left behind), a random one
// per instance, which the holder writes into the lock file for later launches: another user cannot
// take the name before the instance does. Any local process may see a bound name and connect, so
// both ends check that the other runs as the same user. Abstract names belong to a network
// namespace: a launch from another one finds the lock held but cannot reach the holder, and says so.
//
// The kernel drops the lock when the instance ends (also when it is killed), and both descriptors
// close on exec. A restart hands both descriptors to the process that replaces this one, so the lock
// is never free in between and a launch meanwhile waits in the socket's queue for the new instance
// instead of taking its place.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/launch_receiver.h"

namespace orvane::platform {

class SingleInstance {
 public:
  using SecondLaunchFn = LaunchReceiver::LaunchFn;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock of `data_dir` (which must exist), or forwards `args` to the holder. Returns the
  // guard of the first instance, or nullptr when the arguments were handed to a running instance.
  // Throws std::runtime_error with a Chinese sentence that says why the start cannot go on: the lock
  // path is taken by something that is not a lock file (a link is never followed), the lock cannot be
  // opened, or its holder does not answer within `give_up_after`. For `wait_for_holder` a held lock
  // is waited for instead of forwarded to (a restart whose hand-over failed waits for the instance it
  // replaces to end). A holder that is still starting (its socket queues the launch) is waited for;
  // one that is quitting refuses the launch, which then retries until the lock is free.
  static std::unique_ptr<SingleInstance> acquire_or_forward(
      const std::filesystem::path& data_dir, const std::vector<std::string>& args,
      std::chrono::milliseconds wait_for_holder = std::chrono::milliseconds::zero(),
      std::chrono::milliseconds give_up_after = std::chrono::seconds(30));

  // Takes over the lock and the listening socket a restarting instance of `data_dir` handed down.
  // Returns nullptr (and closes both) when they are not that folder's lock, still held, and the
  // listening socket whose name it records; the caller then falls back to acquire_or_forward.
  static std::unique_ptr<SingleInstance> adopt(const std::filesystem::path& data_dir, int lock_fd, int listen_fd);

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
  int lock_descriptor() const { return lock_fd_.get(); }
  int listen_descriptor() const { return listen_fd_.get(); }

  // The abstract name (without its leading NUL byte) later launches connect to.
  const std::string& socket_name() const { return socket_name_; }

  // The lock file in `data_dir`.
  static std::filesystem::path lock_path(const std::filesystem::path& data_dir);

 private:
  SingleInstance(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_name);

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  std::string socket_name_;
  std::unique_ptr<LaunchReceiver> receiver_;
};

}  // namespace orvane::platform
