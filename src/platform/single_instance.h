#pragma once
// One running instance per user: the first launch holds an exclusive lock and listens on a private
// socket; a later launch forwards its arguments there and exits. The kernel drops the lock when the
// first instance ends (also when it is killed), and both descriptors close on exec.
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
  // std::runtime_error when neither is possible. For `wait_for_holder` a held lock is waited for
  // instead of forwarded to (a restart waits for the instance it replaces to end).
  static std::unique_ptr<SingleInstance> acquire_or_forward(
      const std::filesystem::path& dir, const std::vector<std::string>& args,
      std::chrono::milliseconds wait_for_holder = std::chrono::milliseconds::zero());

  // Starts accepting later launches on the GLib main context; `on_second_launch` runs on the main thread.
  // The launches are read without blocking it (see LaunchReceiver).
  void listen(SecondLaunchFn on_second_launch);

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
