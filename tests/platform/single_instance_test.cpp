#include "platform/single_instance.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/launch_args.h"
#include "platform/launch_receiver.h"
#include "support/temp_dir.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = sizeof(sockaddr_un);
};

// A socket of the file system, as the receiver's own tests listen on.
SocketAddress path_address(const fs::path& socket_path) {
  SocketAddress out;
  out.address.sun_family = AF_UNIX;
  std::strncpy(out.address.sun_path, socket_path.c_str(), sizeof out.address.sun_path - 1);
  return out;
}

// Where the running instance listens: its abstract name.
SocketAddress address_of(const SingleInstance& instance) {
  SocketAddress out;
  out.address.sun_family = AF_UNIX;
  const std::string& name = instance.socket_name();
  std::memcpy(out.address.sun_path + 1, name.data(), name.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return out;
}

// A local process that connects to the running instance and never says anything.
int connect_idle_client(const SocketAddress& to) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length), 0) << std::strerror(errno);
  return fd;
}

// True once the other end has answered or hung up.
bool has_word_from_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A listening socket like the running instance's, for a receiver with limits of the test's choosing.
int listen_on(const fs::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  EXPECT_EQ(::listen(fd, 8), 0) << std::strerror(errno);
  return fd;
}

// Runs the default main loop, checking `done` every few milliseconds; false when it never came true.
bool run_main_loop_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  struct State {
    GMainLoop* loop;
    const std::function<bool()>* done;
    bool reached = false;
  } state{g_main_loop_new(nullptr, FALSE), &done};
  const guint check = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<State*>(data);
        if ((*s.done)()) {
          s.reached = true;
          g_main_loop_quit(s.loop);
        }
        return G_SOURCE_CONTINUE;
      },
      &state);
  const guint safety = g_timeout_add(
      static_cast<guint>(std::chrono::milliseconds(limit).count()),
      [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
      state.loop);
  g_main_loop_run(state.loop);
  g_source_remove(check);
  // The safety source ended itself when it fired.
  if (state.reached) g_source_remove(safety);
  g_main_loop_unref(state.loop);
  return state.reached;
}

// What the server did with a client: 'k' for the answer, 0 for a close without one.
char server_reply(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1 ? byte : 0;
}

TEST(SingleInstanceTest, LaunchArgumentsSurviveTheWire) {
  const std::vector<std::string> args = {"orvane", "--background", "", "a b"};
  EXPECT_EQ(decode_launch_args(encode_launch_args(args)), args);
}

TEST(SingleInstanceTest, IdleLocalClientsNeitherDelayAForwardedLaunchNorFreezeTheMainLoop) {
  testing::TempDir dir;
  auto instance = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  ASSERT_TRUE(instance);
  const Clock::time_point start = Clock::now();
  std::vector<std::vector<std::string>> launches;
  Clock::duration delivered_after{};
  instance->listen([&](std::vector<std::string> args) {
    delivered_after = Clock::now() - start;
    launches.push_back(std::move(args));
  });
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(connect_idle_client(address_of(*instance)));

  // A second launch arrives behind the idle clients; it blocks until it is answered.
  std::atomic<bool> forwarded{false};
  std::atomic<bool> forward_done{false};
  std::atomic<Clock::rep> answered_after{0};
  std::thread second([&] {
    forwarded = SingleInstance::acquire_or_forward(dir.path(), {"orvane", "--background"}) == nullptr;
    answered_after = (Clock::now() - start).count();
    forward_done = true;
  });

  // The check below runs on a main-loop timer of its own, like any timer of the window: how long it
  // waited between two turns shows whether the loop stalled. The run ends once the launch is handled
  // and every idle client has been let go.
  Clock::time_point last_turn = start;
  Clock::duration longest_gap{};
  const bool finished = run_main_loop_until(
      [&] {
        const auto now = Clock::now();
        longest_gap = std::max(longest_gap, now - last_turn);
        last_turn = now;
        if (!forward_done || launches.empty()) return false;
        for (int fd : idle) if (!has_word_from_server(fd)) return false;
        return true;
      },
      std::chrono::seconds(60));
  second.join();
  ASSERT_TRUE(finished);

  // Each idle client may hold its slot for about two seconds; five of them add up to ten. The launch
  // behind them is served at once, and the loop never stalls on them.
  EXPECT_TRUE(forwarded);
  EXPECT_LT(Clock::duration(answered_after.load()), std::chrono::seconds(5));
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"orvane", "--background"}}));
  EXPECT_LT(delivered_after, std::chrono::seconds(5));
  EXPECT_LT(longest_gap, milliseconds(1000));
  // An idle client is dropped without an answer: it reads the end of the stream, not "k".
  for (int fd : idle) {
    EXPECT_EQ(server_reply(fd), 0);
    ::close(fd);
  }
}

// A launch as a later process sends it: its arguments, then the end of its side.
int send_launch(const SocketAddress& to, const std::vector<std::string>& args) {
  const int fd = connect_idle_client(to);
  const std::string bytes = encode_launch_args(args);
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::shutdown(fd, SHUT_WR);
  return fd;
}

// Waits until the other end answered or hung up; false when neither happened within the limit.
bool await_word_from_server(int fd, std::chrono::seconds limit = std::chrono::seconds(30)) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1;
}

// Lets the main loop handle whatever is already due, without waiting for more.
void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool descriptor_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

TEST(SingleInstanceTest, AQuittingInstanceAnswersNoWaitingLaunchAndTheLaunchTakesTheLockOnceItEnds) {
  testing::TempDir dir;
  auto instance = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  ASSERT_TRUE(instance);
  std::vector<std::vector<std::string>> launches;
  instance->listen([&](std::vector<std::string> args) { launches.push_back(std::move(args)); });
  // A launch waits in the queue as the instance begins to quit, in the same turn of its loop.
  const int waiting = send_launch(address_of(*instance), {"orvane", "waiting"});
  instance->stop_answering(SingleInstance::WaitingLaunches::kRefuse);
  drain_main_loop();
  ASSERT_TRUE(await_word_from_server(waiting));
  EXPECT_EQ(server_reply(waiting), 0) << "a quitting instance told a launch it would show its window";
  EXPECT_TRUE(launches.empty());
  ::close(waiting);

  // A launch meanwhile is neither answered nor given up on: once the old instance ends it is the
  // instance itself.
  std::atomic<bool> became_instance{false};
  std::atomic<bool> done{false};
  std::thread launch([&] {
    auto own = SingleInstance::acquire_or_forward(dir.path(), {"orvane", "later"});
    became_instance = own != nullptr;
    done = true;
  });
  instance.reset();
  launch.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(became_instance);
}

TEST(SingleInstanceTest, ARestartHandsTheLockAndTheWaitingLaunchesToTheNewInstance) {
  testing::TempDir dir;
  auto old_instance = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  ASSERT_TRUE(old_instance);
  std::vector<std::vector<std::string>> old_launches;
  old_instance->listen([&](std::vector<std::string> args) { old_launches.push_back(std::move(args)); });
  const int waiting = send_launch(address_of(*old_instance), {"orvane", "waiting"});
  old_instance->stop_answering(SingleInstance::WaitingLaunches::kKeepForSuccessor);
  drain_main_loop();
  EXPECT_FALSE(has_word_from_server(waiting)) << "the launch stays queued for the new instance";

  // The new process receives copies of both descriptors; the old one then ends.
  auto new_instance = SingleInstance::adopt(dir.path(), ::dup(old_instance->lock_descriptor()),
                                            ::dup(old_instance->listen_descriptor()));
  ASSERT_TRUE(new_instance);
  old_instance.reset();

  // The lock was never free: a launch now is handed to the new instance, not made an instance.
  std::atomic<bool> forwarded{false};
  std::atomic<bool> forward_done{false};
  std::thread launch([&] {
    forwarded = SingleInstance::acquire_or_forward(dir.path(), {"orvane", "during"}) == nullptr;
    forward_done = true;
  });
  std::vector<std::vector<std::string>> launches;
  new_instance->listen([&](std::vector<std::string> args) { launches.push_back(std::move(args)); });
  const bool finished = run_main_loop_until([&] { return forward_done && launches.size() >= 2; });
  launch.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(server_reply(waiting), 'k');
  ::close(waiting);
  EXPECT_TRUE(old_launches.empty());
  std::sort(launches.begin(), launches.end());
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"orvane", "during"}, {"orvane", "waiting"}}));
}

TEST(SingleInstanceTest, OnlyTheHeldLockAndListeningSocketOfTheSameDirectoryAreAdopted) {
  testing::TempDir dir;
  testing::TempDir other_dir;
  auto holder = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  auto other = SingleInstance::acquire_or_forward(other_dir.path(), {"first"});
  ASSERT_TRUE(holder);
  ASSERT_TRUE(other);
  const auto lock_of = [](const SingleInstance& i) { return ::dup(i.lock_descriptor()); };
  const auto socket_of = [](const SingleInstance& i) { return ::dup(i.listen_descriptor()); };
  struct Case {
    const char* name;
    std::function<int()> lock;
    std::function<int()> socket;
  };
  const Case cases[] = {
      {"another directory's lock", [&] { return lock_of(*other); }, [&] { return socket_of(*holder); }},
      {"another directory's socket", [&] { return lock_of(*holder); }, [&] { return socket_of(*other); }},
      {"the lock file, but not the description that holds it",
       [&] { return ::open(SingleInstance::lock_path(dir.path()).c_str(), O_RDWR | O_CLOEXEC); },
       [&] { return socket_of(*holder); }},
      {"a socket that does not listen", [&] { return lock_of(*holder); },
       [] { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }},
      {"no file of ours", [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, [&] { return socket_of(*holder); }},
  };
  for (const Case& c : cases) {
    const int lock_fd = c.lock();
    const int socket_fd = c.socket();
    ASSERT_GE(lock_fd, 0) << c.name;
    ASSERT_GE(socket_fd, 0) << c.name;
    EXPECT_EQ(SingleInstance::adopt(dir.path(), lock_fd, socket_fd), nullptr) << c.name;
    EXPECT_TRUE(descriptor_closed(lock_fd) && descriptor_closed(socket_fd)) << c.name << ": both are let go";
  }
  auto adopted = SingleInstance::adopt(dir.path(), lock_of(*holder), socket_of(*holder));
  ASSERT_TRUE(adopted);
  EXPECT_NE(::fcntl(adopted->lock_descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(adopted->listen_descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SingleInstanceTest, ALaunchWaitingForASlowStartIsDeliveredOnce) {
  testing::TempDir dir;
  auto instance = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  ASSERT_TRUE(instance);
  std::atomic<bool> forwarded{false};
  std::atomic<bool> forward_done{false};
  std::thread launch([&] {
    forwarded = SingleInstance::acquire_or_forward(dir.path(), {"orvane", "--background"}) == nullptr;
    forward_done = true;
  });
  // The instance is still setting up: its loop turns only after longer than a launch used to wait
  // for its answer before sending itself again.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  std::vector<std::vector<std::string>> launches;
  instance->listen([&](std::vector<std::string> args) { launches.push_back(std::move(args)); });
  const bool finished = run_main_loop_until([&] { return forward_done.load(); });
  launch.join();
  drain_main_loop();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"orvane", "--background"}}));
}

// Runs `body` in a child process and returns the text it reports, or the text of what it threw.
std::string reported_by_child_process(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = e.what();
    }
    [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

// Root passes over a folder's permissions; without these capabilities it is held to them like the
// folder's owner, as a user is.
void give_up_permission_overrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[capability / 32].effective &= ~(1u << (capability % 32));
  }
  ::syscall(SYS_capset, &header, data);
}

bool locked_by_someone(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST(SingleInstanceTest, SomethingElseAtTheLockPathStopsTheStartAndIsNeitherFollowedNorRemoved) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  const fs::path lock = SingleInstance::lock_path(dir.path());
  const auto stops = [&](const std::string& reason) { return "Orvane 无法启动：单实例锁 " + lock.string() + reason; };
  const std::string link = " 是一个符号链接，不是 Orvane 的锁文件。请删除它后再启动。";
  const std::string record_of_an_earlier_instance = "com.zelk.desktop.instance.0123456789abcdef0123456789abcdef\n";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string outcome;
    std::function<bool()> left_as_it_was;
  };
  const Case cases[] = {
      {"a link to a file of the user's",
       [&] {
         testing::write_file(elsewhere / "notes.txt", "keep me");
         fs::create_symlink(elsewhere / "notes.txt", lock);
       },
       stops(link),
       [&] {
         return fs::is_symlink(lock) && testing::read_file(elsewhere / "notes.txt") == "keep me" &&
                !locked_by_someone(elsewhere / "notes.txt");
       }},
      {"a link to a path that does not exist", [&] { fs::create_symlink(elsewhere / "made-up", lock); }, stops(link),
       [&] { return fs::is_symlink(lock) && !fs::exists(elsewhere / "made-up"); }},
      {"a folder",
       [&] {
         fs::create_directory(lock);
         testing::write_file(lock / "inside", "x");
       },
       stops(" 是一个文件夹，不是 Orvane 的锁文件。请删除它后再启动。"),
       [&] { return fs::is_directory(lock) && fs::exists(lock / "inside"); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, stops(" 不是普通文件。请删除它后再启动。"),
       [&] { return fs::is_fifo(lock); }},
      {"nothing, in a read-only data folder", [&] { fs::permissions(dir.path(), fs::perms(0555)); },
       "Orvane 无法启动：无法打开单实例锁 " + lock.string() + "（Permission denied）。请检查数据目录是否可写。",
       [&] { return !fs::exists(fs::symlink_status(lock)); }},
      // What an earlier instance left behind is the lock file: this start takes it and records its own name.
      {"the lock file of an instance that has ended", [&] { testing::write_file(lock, record_of_an_earlier_instance); },
       "became the instance",
       [&] {
         const std::string record = testing::read_file(lock);
         return fs::is_regular_file(fs::symlink_status(lock)) && record != record_of_an_earlier_instance &&
                record.size() == record_of_an_earlier_instance.size() && record.starts_with("com.zelk.desktop.instance.");
       }},
  };
  for (const Case& c : cases) {
    fs::permissions(dir.path(), fs::perms(0700));
    fs::remove_all(lock);
    c.prepare();
    // In a process of its own, held to the folder's permissions; a start that became the instance
    // lets go of it as that process ends.
    const std::string outcome = reported_by_child_process([&] {
      give_up_permission_overrides();
      auto instance = SingleInstance::acquire_or_forward(dir.path(), {"orvane"}, milliseconds(0), std::chrono::seconds(2));
      return std::string(instance ? "became the instance" : "handed over");
    });
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_TRUE(c.left_as_it_was()) << c.name;
  }
  fs::permissions(dir.path(), fs::perms(0700));
}

// A process of another user: binds `socket_name`, tells the test it listens, then answers each launch
// as an instance would. Returns its pid.
pid_t listener_of_another_user(const std::string& socket_name) {
  int ready[2];
  EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      char buffer[256];
      while (::read(client, buffer, sizeof buffer) > 0) {
      }
      [[maybe_unused]] const ssize_t answered = ::write(client, "k", 1);
      ::close(client);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
  ::close(ready[0]);
  return pid;
}

TEST(SingleInstanceTest, ALaunchWhoseHolderDoesNotAnswerStopsAndSaysWhy) {
  testing::TempDir dir;
  const fs::path lock = SingleInstance::lock_path(dir.path());
  const std::string name_nobody_listens_on = "com.zelk.desktop.instance.00000000000000000000000000000001";
  const std::string name_of_another_user = "com.zelk.desktop.instance.00000000000000000000000000000002";
  struct Case {
    const char* name;
    std::string record;
  };
  std::vector<Case> cases = {
      {"holds the lock and has recorded no name", ""},
      {"holds the lock; nothing listens under the name it recorded", name_nobody_listens_on + "\n"},
  };
  // Ends the other user's listener however the test ends.
  struct EndedWithTheTest {
    pid_t pid = -1;
    ~EndedWithTheTest() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } other_user;
  // Only root can run a process as another user here.
  if (::geteuid() == 0) {
    other_user.pid = listener_of_another_user(name_of_another_user);
    cases.push_back({"holds the lock; a process of another user listens under the name and answers",
                     name_of_another_user + "\n"});
  }
  const std::string expected = "Orvane 无法启动：另一个 Orvane 正在使用数据目录 " + dir.path().string() +
                               "，但没有回应。请先退出它（或结束它的进程）后再启动。";
  for (const Case& c : cases) {
    testing::write_file(lock, c.record);
    // The holder: a process that took the lock and never answers.
    const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::string outcome;
    const auto start = Clock::now();
    try {
      auto instance = SingleInstance::acquire_or_forward(dir.path(), {"orvane"}, milliseconds(0), milliseconds(1500));
      outcome = instance ? "became a second instance" : "handed over";
    } catch (const std::runtime_error& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, expected) << c.name;
    EXPECT_GE(Clock::now() - start, milliseconds(1500)) << c.name << ": it waited for the holder first";
    ::close(holder);
  }
}

TEST(SingleInstanceTest, OnlyLaunchesOfTheSameUserAreHeard) {
  testing::TempDir dir;
  auto instance = SingleInstance::acquire_or_forward(dir.path(), {"first"});
  ASSERT_TRUE(instance);
  std::vector<std::vector<std::string>> launches;
  instance->listen([&](std::vector<std::string> args) { launches.push_back(std::move(args)); });
  struct Case {
    const char* name;
    uid_t uid;
    std::string reply;
    std::vector<std::vector<std::string>> delivered;
  };
  std::vector<Case> cases = {{"the same user", ::geteuid(), "k", {{"orvane", "mine"}}}};
  // Only root can run a process as another user here.
  if (::geteuid() == 0) cases.push_back({"another user", 65534, "", {}});
  const SocketAddress to = address_of(*instance);
  for (const Case& c : cases) {
    launches.clear();
    std::atomic<bool> done{false};
    std::string reply;
    // The launch comes from a process of its own, run as that user.
    std::thread launch([&] {
      reply = reported_by_child_process([&] {
        if (c.uid != ::geteuid() && (::setresgid(c.uid, c.uid, c.uid) != 0 || ::setresuid(c.uid, c.uid, c.uid) != 0)) {
          return std::string("could not become the user");
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) return std::string("refused");
        const std::string bytes = encode_launch_args({"orvane", "mine"});
        [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer = 0;
        return ::recv(fd, &answer, 1, 0) == 1 ? std::string(1, answer) : std::string();
      });
      done = true;
    });
    ASSERT_TRUE(run_main_loop_until([&] { return done.load(); })) << c.name;
    launch.join();
    drain_main_loop();
    EXPECT_EQ(reply, c.reply) << c.name;
    EXPECT_EQ(launches, c.delivered) << c.name;
  }
}

TEST(LaunchReceiverTest, AClientThatSendsTooMuchIsDroppedWithoutAnAnswerAtOnce) {
  testing::TempDir dir;
  const int listen_fd = listen_on(dir / "s");
  std::vector<std::vector<std::string>> launches;
  // The time limit is far beyond the run: every drop below comes from the size limit.
  LaunchReceiver receiver(listen_fd, [&](std::vector<std::string> args) { launches.push_back(std::move(args)); },
                          {std::chrono::minutes(5), 64 * 1024, 16});
  const std::string limit_sized = encode_launch_args({"orvane", std::string(64 * 1024 - 8, 'x')});
  ASSERT_EQ(limit_sized.size(), 64u * 1024);
  struct Case {
    const char* name;
    std::string bytes;
    bool ends;
    char reply;
  };
  const Case cases[] = {
      {"one byte over the limit, still open", limit_sized + "y", false, 0},
      {"one byte over the limit, ended", limit_sized + "y", true, 0},
      {"far over the limit", std::string(200 * 1024, 'z'), false, 0},
      {"exactly the limit", limit_sized, true, 'k'},
  };
  std::vector<int> clients;
  std::vector<std::thread> senders;
  for (const Case& c : cases) {
    const int fd = connect_idle_client(path_address(dir / "s"));
    clients.push_back(fd);
    // Sent by a thread of its own: a large message only fits the socket as the receiver reads it.
    senders.emplace_back([fd, &c] {
      size_t sent = 0;
      while (sent < c.bytes.size()) {
        const ssize_t n = ::send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
      if (c.ends) ::shutdown(fd, SHUT_WR);
    });
  }
  const bool all_let_go = run_main_loop_until([&] {
    for (int fd : clients) if (!has_word_from_server(fd)) return false;
    return true;
  });
  // A sender still writing sees the closed socket and ends; without an end from the receiver, ours does.
  if (!all_let_go) for (int fd : clients) ::shutdown(fd, SHUT_RDWR);
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(all_let_go);
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(server_reply(clients[i]), cases[i].reply) << cases[i].name;
  }
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(encode_launch_args(launches[0]), limit_sized);
  for (int fd : clients) ::close(fd);
  ::close(listen_fd);
}

int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(LaunchReceiverTest, ClientsBeyondTheCapWaitTheirTurnAndALaunchStillGetsThrough) {
  testing::TempDir dir;
  const int listen_fd = listen_on(dir / "s");
  std::vector<std::vector<std::string>> launches;
  constexpr size_t kCap = 4;
  LaunchReceiver receiver(listen_fd, [&](std::vector<std::string> args) { launches.push_back(std::move(args)); },
                          {milliseconds(300), 64 * 1024, kCap});
  // More silent clients than the cap; those the socket's queue cannot take are refused by the kernel.
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir / "s").c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) idle.push_back(fd);
    else ::close(fd);
  }
  ASSERT_GT(idle.size(), kCap + 1);
  const int before = open_descriptors();

  std::atomic<char> answer{0};
  std::atomic<bool> forward_done{false};
  std::thread second([&] {
    const int fd = connect_idle_client(path_address(dir / "s"));
    const std::string message = encode_launch_args({"orvane"});
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) == 1) answer = server_reply(fd);
    ::close(fd);
    forward_done = true;
  });
  int most_open = before;
  const bool finished = run_main_loop_until([&] {
    most_open = std::max(most_open, open_descriptors());
    if (!forward_done) return false;
    for (int fd : idle) if (!has_word_from_server(fd)) return false;
    return true;
  });
  second.join();
  ASSERT_TRUE(finished);

  EXPECT_EQ(answer.load(), 'k');
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"orvane"}}));
  for (int fd : idle) {
    EXPECT_EQ(server_reply(fd), 0);
    ::close(fd);
  }
  // Besides the clients' own ends, the receiver never held more than the cap of accepted clients.
  EXPECT_LE(most_open, before + 1 + static_cast<int>(kCap));
  ::close(listen_fd);
}

// CPU time this thread has used.
milliseconds thread_cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
  const auto micros = std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return std::chrono::duration_cast<milliseconds>(seconds + micros);
}

TEST(LaunchReceiverTest, WithoutDescriptorsToAcceptWithTheListenerRestsAndTakesTheLaunchOnceOneIsFree) {
  testing::TempDir dir;
  const int listen_fd = listen_on(dir / "s");
  std::vector<std::vector<std::string>> launches;
  LaunchReceiver receiver(listen_fd, [&](std::vector<std::string> args) { launches.push_back(std::move(args)); },
                          {milliseconds(2000), 64 * 1024, 16, milliseconds(100)});
  // A complete launch waits in the socket's queue.
  const int client = connect_idle_client(path_address(dir / "s"));
  const std::string message = encode_launch_args({"orvane", "--background"});
  ASSERT_EQ(::send(client, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ::shutdown(client, SHUT_WR);

  // Every descriptor the process may have is taken, so the receiver cannot accept it.
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  low.rlim_cur = static_cast<rlim_t>(open_descriptors() + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(client)) >= 0;) taken.push_back(fd);
  ASSERT_EQ(errno, EMFILE);

  const milliseconds cpu_before = thread_cpu_time();
  const auto start = Clock::now();
  run_main_loop_until([&] { return Clock::now() - start >= milliseconds(600); });
  const milliseconds cpu_used = thread_cpu_time() - cpu_before;
  EXPECT_TRUE(launches.empty());
  // Resting between attempts, the loop sleeps; woken for the waiting client each time, it would
  // spend the whole 600 ms spinning.
  EXPECT_LT(cpu_used, milliseconds(150)) << "the main loop spun while no descriptor was free";

  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_TRUE(run_main_loop_until([&] { return !launches.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"orvane", "--background"}}));
  pollfd p{client, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(server_reply(client), 'k');
  ::close(client);
  ::close(listen_fd);
}

}  // namespace
}  // namespace orvane::platform
