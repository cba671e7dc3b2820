#pragma once
// Owns one open file descriptor and closes it when it goes: on every path out, a thrown error included.

namespace orvane {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`, which may be -1 (a failed open): the owner then holds nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over without closing it.
  int release();
  // Closes the descriptor held, if any, and takes `fd` instead. Leaves errno as it was, so that an owner
  // going out of scope never changes the errno of the failure that made it go.
  void reset(int fd = -1);
  // Closes the descriptor now and answers as close(2) does: 0, or -1 with errno (a write the kernel
  // could only report at the close). Nothing is held afterwards, whatever the answer.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace orvane
