#include "base/program_runner.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgramRunnerTest, RunsWithoutShellWithLimits) {
  auto echoed = run_program({"echo", "a b", "$HOME;"});
  EXPECT_TRUE(echoed.succeeded());
  EXPECT_EQ(echoed.standard_output, "a b $HOME;\n");

  // Input is at its end at once: cat returns immediately.
  EXPECT_TRUE(run_program({"cat"}, 5s).succeeded());

  const auto missing = run_program({"/nonexistent/program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.start_error, ENOENT);
  EXPECT_FALSE(missing.succeeded());

  const auto capped = run_program({"head", "-c", "100000", "/dev/zero"}, 5s, 1000);
  EXPECT_EQ(capped.standard_output.size(), 1000u);
  EXPECT_TRUE(capped.output_truncated);

  EXPECT_EQ(run_program({"false"}).exit_status, 1);
}

TEST(ProgramRunnerTest, ReadsBothStreamsWithoutBlockingAndSetsTheEnvironment) {
  // Far more than a pipe holds on each stream, written alternately: reading only one stream would
  // leave the program blocked on the other until the time limit.
  const std::string script =
      "for i in $(seq 2000); do printf '%0100d\\n' 0; printf '%0100d\\n' 1 >&2; done; "
      "printf 'home=%s other=%s' \"$CODEX_HOME\" \"$KEEP\" >&2; exit 3";
  setenv("KEEP", "kept", 1);
  setenv("CODEX_HOME", "/replaced", 1);
  const auto output = run_program({{"sh", "-c", script}, {{"CODEX_HOME", "/x y/.codex"}}, 60s, 1 << 20});
  unsetenv("KEEP");
  unsetenv("CODEX_HOME");
  EXPECT_FALSE(output.timed_out);
  EXPECT_TRUE(output.exited);
  EXPECT_EQ(output.exit_status, 3);
  EXPECT_EQ(output.standard_output.size(), 2000u * 101u);
  EXPECT_TRUE(output.standard_error.ends_with("home=/x y/.codex other=kept")) << output.standard_error.substr(0, 80);

  const auto capped = run_program({{"sh", "-c", "head -c 50000 /dev/zero >&2"}, {}, 60s, 100});
  EXPECT_TRUE(capped.succeeded());
  EXPECT_EQ(capped.standard_error.size(), 100u);
  EXPECT_TRUE(capped.output_truncated);
}

TEST(ProgramRunnerTest, TheTimeLimitKillsTheProgramAndWhatItStarted) {
  testing::TempDir dir;
  const auto pid_file = dir / "child.pid";
  // The program starts a child that would outlive it, then hangs with its output open.
  const std::string script = "sleep 300 & echo $! > '" + pid_file.string() + "'; exec sleep 300";
  const auto start = std::chrono::steady_clock::now();
  const auto output = run_program({{"sh", "-c", script}, {}, 500ms, 1000});
  EXPECT_TRUE(output.started);
  EXPECT_TRUE(output.timed_out);
  EXPECT_FALSE(output.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  const pid_t child = std::stoi(testing::read_file(pid_file));
  // The grandchild was in the killed group. It is not ours to reap, so a zombie counts as ended.
  const auto ended = [&] {
    if (::kill(child, 0) != 0 && errno == ESRCH) return true;
    std::string stat;
    try {
      stat = testing::read_file("/proc/" + std::to_string(child) + "/stat");
    } catch (const std::runtime_error&) {
      return true;  // ended between the two looks
    }
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
  };
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the program's own child survived the time limit";
}

}  // namespace
}  // namespace orvane
