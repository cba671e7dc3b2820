#include "platform/inherited_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/program_runner.h"

namespace orvane::platform {
namespace {

TEST(InheritedDescriptorsTest, WhatTheProcessWasStartedWithStaysHereAndReachesNoProgram) {
  // What a launcher leaks: a file and both ends of a pipe, none of them closed on exec.
  const int file = ::open("/dev/null", O_RDONLY);
  int pipe_ends[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int leaked[] = {file, pipe_ends[0], pipe_ends[1]};

  keep_inherited_descriptors_from_programs();

  std::string numbers;
  for (const int fd : leaked) {
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd << " stays open in this process";
    numbers += " " + std::to_string(fd);
  }
  // A program started now finds none of them open.
  const ProgramOutput output =
      run_program(std::vector<std::string>{"/bin/sh", "-c", "for n in" + numbers + "; do [ -e /proc/$$/fd/$n ] && echo $n; done; exit 0"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  EXPECT_EQ(output.standard_output, "");
  for (const int fd : leaked) ::close(fd);
}

}  // namespace
}  // namespace orvane::platform
