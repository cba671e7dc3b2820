#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A pipe whose write end goes to the owner under test: the read end, kept here, sees end of file once
// every copy of the write end is closed, so "closed" is observed without guessing at reused numbers.
struct WatchedPipe {
  UniqueFd read_end;
  int write_end = -1;

  WatchedPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end.reset(fds[0]);
    write_end = fds[1];
  }
  bool write_end_closed() const {
    char byte;
    const ssize_t n = ::read(read_end.get(), &byte, 1);
    EXPECT_TRUE(n == 0 || errno == EAGAIN) << "read failed: " << errno;
    return n == 0;
  }
};

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnceWhereverOwnershipMoves) {
  WatchedPipe pipe;
  {
    UniqueFd first(pipe.write_end);
    EXPECT_TRUE(first.valid());
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), pipe.write_end);
    UniqueFd third;
    third = std::move(second);
    EXPECT_FALSE(second.valid());
    EXPECT_FALSE(pipe.write_end_closed());
  }
  EXPECT_TRUE(pipe.write_end_closed());
}

TEST(UniqueFd, ResetClosesTheOldDescriptorAndReleaseHandsItOverOpen) {
  WatchedPipe replaced;
  WatchedPipe released;
  UniqueFd owner(replaced.write_end);
  owner.reset(released.write_end);
  EXPECT_TRUE(replaced.write_end_closed());
  EXPECT_EQ(owner.release(), released.write_end);
  EXPECT_FALSE(owner.valid());
  owner.reset();
  EXPECT_FALSE(released.write_end_closed());
  ::close(released.write_end);
  EXPECT_TRUE(released.write_end_closed());

  // A failed open leaves an owner that holds nothing and closes nothing.
  const UniqueFd failed(-1);
  EXPECT_FALSE(failed.valid());
}

// A failure's errno is read after the owners in scope have gone (a `return -1` that the caller reads
// errno after, a throw that names it): their closes, even a failing one, must leave it as it was.
TEST(UniqueFd, GoingLeavesErrnoAsItWasAndCloseReportsTheFailure) {
  WatchedPipe pipe;
  {
    UniqueFd owner(pipe.write_end);
    ::close(pipe.write_end);  // behind the owner's back, so that its own close fails (EBADF)
    errno = ENOENT;
  }
  EXPECT_EQ(errno, ENOENT);

  WatchedPipe reported;
  UniqueFd owner(reported.write_end);
  EXPECT_EQ(owner.close(), 0);
  EXPECT_FALSE(owner.valid());
  EXPECT_TRUE(reported.write_end_closed());
  EXPECT_EQ(owner.close(), 0);  // holding nothing, there is nothing to close

  WatchedPipe failing;
  owner.reset(failing.write_end);
  ::close(failing.write_end);
  EXPECT_EQ(owner.close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(owner.valid());
}

}  // namespace
}  // namespace orvane
