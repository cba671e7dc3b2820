#include "base/program_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_watch.h"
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

// A program that answers and ends while something it started still holds its output: the answer is
// taken at once, not at the time limit, and what it left behind is ended.
TEST(ProgramRunnerTest, AnAnswerIsTakenWhenTheProgramEndsThoughItsChildHoldsTheOutput) {
  testing::TempDir dir;
  const std::string script = "sleep 300 & echo $! > '" + (dir / "left.pid").string() + "'; echo 'codex-cli 1.2.3'";
  const auto start = std::chrono::steady_clock::now();
  const auto output = run_program({{"sh", "-c", script}, {}, 60s, 1000});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(output.succeeded());
  EXPECT_FALSE(output.timed_out);
  EXPECT_EQ(output.standard_output, "codex-cli 1.2.3\n");
  const auto left = testing::wait_for_pid_file(dir / "left.pid");
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(*left); })) << "the leftover still runs";
}

// Started, the program runs while the caller works; its answer is collected later. One dropped
// without an answer is ended.
TEST(ProgramRunnerTest, AStartedProgramIsAnsweredLaterOrEndedWhenDropped) {
  testing::TempDir dir;
  StartedProgram echo({{"sh", "-c", "echo $$ > '" + (dir / "echo.pid").string() + "'; echo answered"}, {}, 60s, 1000});
  ASSERT_TRUE(testing::wait_for_pid_file(dir / "echo.pid").has_value());
  const ProgramOutput answered = echo.finish();
  EXPECT_TRUE(answered.succeeded());
  EXPECT_EQ(answered.standard_output, "answered\n");
  EXPECT_FALSE(echo.finish().started);

  std::optional<pid_t> hung;
  {
    StartedProgram dropped({{"sh", "-c", "echo $$ > '" + (dir / "hung.pid").string() + "'; exec sleep 300"}, {}, 60s, 1000});
    hung = testing::wait_for_pid_file(dir / "hung.pid");
  }
  ASSERT_TRUE(hung.has_value());
  EXPECT_TRUE(testing::process_ended(*hung));

  const ProgramOutput missing = StartedProgram({{"/nonexistent/program"}, {}, 60s, 1000}).finish();
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.start_error, ENOENT);
}

// The standard streams reach the program whatever numbers its pipes had here, also when this
// process's own standard input is closed.
TEST(ProgramRunnerTest, StreamsArriveWhenThisProcessHasNoStandardInput) {
  const int saved = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  const auto output = run_program({"sh", "-c", "cat; echo out; echo err >&2"}, 60s);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_TRUE(output.succeeded());
  EXPECT_EQ(output.standard_output, "out\n");
  EXPECT_EQ(output.standard_error, "err\n");
}

// Found along the search path as the shell finds it: a folder where the file is not executable is
// passed over, and only when nothing can be started is permission the reason given.
TEST(ProgramRunnerTest, TheSearchPathIsWalkedLikeTheShellWalksIt) {
  testing::TempDir dir;
  testing::write_file(dir / "plain/tool", "#!/bin/sh\necho plain\n");
  ::chmod((dir / "plain/tool").c_str(), 0644);
  testing::write_file(dir / "bin/tool", "#!/bin/sh\necho found\n");
  ::chmod((dir / "bin/tool").c_str(), 0755);
  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  ::setenv("PATH", ((dir / "none").string() + ":" + (dir / "plain").string() + ":" + (dir / "bin").string()).c_str(), 1);
  const auto found = run_program({"tool"}, 60s);
  ::setenv("PATH", ((dir / "none").string() + ":" + (dir / "plain").string()).c_str(), 1);
  const auto denied = run_program({"tool"}, 60s);
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(found.standard_output, "found\n");
  EXPECT_FALSE(denied.started);
  EXPECT_EQ(denied.start_error, EACCES);
}

}  // namespace
}  // namespace orvane
