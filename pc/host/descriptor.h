// A POSIX file descriptor with one owner, closed when the owner goes, however
// it goes: a critical error leaves the host's code as an exception (the handler
// behind vector 24h raises the run's error), and no descriptor stays behind.
#pragma once

#include <unistd.h>

#include <utility>

namespace pc::host {

class descriptor {
 public:
  descriptor() = default;
  // Takes `fd` over. A negative number owns nothing: -1, or AT_FDCWD, which
  // names the current directory to the *at() calls and is never closed.
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }

  int get() const { return fd_; }
  // Gives the descriptor up to a caller that closes it (or to what takes it over).
  int release() { return std::exchange(fd_, -1); }
  // Closes what is owned and takes `fd` over instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace pc::host
