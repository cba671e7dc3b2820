// The record of started programs: what a run killed outright leaves running is ended by the next
// start, and only that: a number that names another process now is left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process_stat.h"
#include "base/program_runner.h"
#include "base/started_programs.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int record_test_wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A record as a run writes it: the boot, that run's mark, then a line per slot.
void write_record(const fs::path& file, const std::string& boot_id, const std::string& mark,
                  const std::vector<std::pair<pid_t, uint64_t>>& groups) {
  std::string text = "orvane started programs\nboot " + boot_id + "\nowner " + mark + "\n";
  for (const auto& [group, ticks] : groups) {
    char line[64];
    std::snprintf(line, sizeof line, "%10d %20llu\n", static_cast<int>(group), static_cast<unsigned long long>(ticks));
    text += line;
  }
  testing::write_file(file, text);
}

// A process group whose leader has ended, with one member left (`sleep 300`): the state of a program
// whose leader got its parent-death signal. Answers the group and the member.
struct LeaderlessGroup {
  pid_t group = -1;
  uint64_t leader_start_ticks = 0;
  pid_t member = -1;
};

LeaderlessGroup leaderless_group(const fs::path& dir, const std::string& mark) {
  LeaderlessGroup made;
  const fs::path member_file = dir / ("member-" + mark + ".pid");
  const std::string script = "sleep 300 & echo $! > '" + member_file.string() + ".tmp'; mv '" +
                             member_file.string() + ".tmp' '" + member_file.string() + "'";
  // Prepared before the fork: the copy of this process may only make system calls.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kStartedProgramOwnerVariable) + "=" + mark);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    ::execve("/bin/sh", const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::setpgid(leader, leader);
  made.group = leader;
  made.leader_start_ticks = read_process_stat(leader).start_ticks;
  if (const auto pid = testing::wait_for_pid_file(member_file)) made.member = *pid;
  record_test_wait_status(leader);
  return made;
}

// Killed outright, a run leaves what its program started; the next start ends it from the record,
// and says so in a line for the crash log.
TEST(StartedProgramsRecordTest, TheNextStartEndsWhatARunKilledOutrightLeftRunning) {
  testing::TempDir dir;
  const fs::path record = dir / "started-programs";
  const pid_t app = ::fork();
  if (app == 0) {
    mark_started_programs_environment();
    keep_record_of_started_programs(record);
    run_program({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000});
    ::_exit(3);
  }
  const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
  ::kill(app, SIGKILL);
  record_test_wait_status(app);
  // The kernel ends the program (its parent-death signal); what it started is still there.
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(family.program); }));
  ASSERT_FALSE(testing::process_ended(family.child));

  const std::vector<std::string> notes = end_programs_left_running(record);
  EXPECT_TRUE(testing::program_family_ended(family));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("pid " + std::to_string(family.child) + " (sleep)"), std::string::npos) << notes[0];
  testing::kill_program_family(family);
}

// A group is ended only when it is the one the record names: the same boot, its leader with the same
// start time, or (its leader gone) a member with that run's mark. Anything else is another program's.
TEST(StartedProgramsRecordTest, OnlyTheGroupTheRecordNamesIsEnded) {
  const std::string boot = current_boot_id();
  ASSERT_FALSE(boot.empty());
  struct Case {
    const char* what;
    bool leader_runs;
    bool same_start;
    bool same_boot;
    bool marked;
    bool ended;
  };
  const Case cases[] = {
      {"its leader still runs", true, true, true, true, true},
      {"the leader's pid names another process now", true, false, true, true, false},
      {"the machine was started again since", true, true, false, true, false},
      {"the leader has gone, a member carries the run's mark", false, true, true, true, true},
      {"the leader has gone, no member carries the run's mark", false, true, true, false, false},
      {"the leader has gone, and the machine was started again", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string mark = "mark-of-the-run";
    pid_t watched = -1;
    pid_t group = -1;
    uint64_t ticks = 0;
    if (c.leader_runs) {
      watched = testing::start_outside({"sleep", "300"});
      group = watched;
      ticks = read_process_stat(watched).start_ticks;
    } else {
      const LeaderlessGroup made = leaderless_group(dir.path(), c.marked ? mark : "another-mark");
      ASSERT_GT(made.member, 0);
      watched = made.member;
      group = made.group;
      ticks = made.leader_start_ticks;
    }
    ASSERT_FALSE(testing::process_ended(watched));
    write_record(dir / "started-programs", c.same_boot ? boot : "00000000-0000-0000-0000-000000000000", mark,
                 {{group, c.same_start ? ticks : ticks + 1}});

    end_programs_left_running(dir / "started-programs");
    if (c.ended) {
      EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(watched); }));
    } else {
      // Given the time a kill would take to show, it is still there.
      EXPECT_FALSE(testing::wait_until([&] { return testing::process_ended(watched); }, 500ms));
    }
    if (!testing::process_ended(watched)) ::kill(watched, SIGKILL);
  }
}

// How many groups a record names: the lines after its three header lines that hold a number.
int groups_named(const std::string& record_text) {
  int named = 0;
  int line_number = 0;
  size_t start = 0;
  while (start < record_text.size()) {
    const size_t end = std::min(record_text.find('\n', start), record_text.size());
    if (++line_number > 3 && record_text.substr(start, end - start).find_first_of("0123456789") != std::string::npos) {
      ++named;
    }
    start = end + 1;
  }
  return named;
}

// Each program started is in the record while it runs, and out of it once reaped: a quit leaves a
// record that names nothing.
TEST(StartedProgramsRecordTest, TheRecordFollowsThePrograms) {
  testing::TempDir dir;
  const fs::path record = dir / "started-programs";
  const pid_t app = ::fork();
  if (app == 0) {
    if (!keep_record_of_started_programs(record)) ::_exit(10);
    {
      StartedProgram running({{"sleep", "300"}, {}, 60s, 1000});
      if (groups_named(testing::read_file(record)) != 1) ::_exit(11);
      if (!run_program({"true"}).succeeded() || groups_named(testing::read_file(record)) != 1) ::_exit(12);
    }
    if (groups_named(testing::read_file(record)) != 0) ::_exit(13);
    ::_exit(0);
  }
  const int status = record_test_wait_status(app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace orvane
