#include "pc/host/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace pc::host {

replacement::replacement(descriptor original, descriptor directory, std::string name, const struct stat& status)
    : original_(std::move(original)), directory_(std::move(directory)), name_(std::move(name)), status_(status) {}

replacement::~replacement() {
  if (made_) remove_new_file();
}

void replacement::remove_new_file() {
  unlinkat(directory_.get(), new_name_.c_str(), 0);
  made_ = false;
}

int replacement::make_new_file() {
  new_name_ = "." + name_ + ".new";
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Made for this process alone; the old file's bits come once it is made.
  int fd = openat(directory_.get(), new_name_.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was killed: whatever it is (a link included), it goes.
    unlinkat(directory_.get(), new_name_.c_str(), 0);
    fd = openat(directory_.get(), new_name_.c_str(), flags, 0600);
  }
  if (fd < 0) return -1;
  made_ = true;
  // Root replacing a user's file leaves it the user's; another user can give
  // it at least the group, where the group is one of theirs. What the process
  // may not give stays its own: the file is still the one it writes.
  if (fchown(fd, status_.st_uid, status_.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), status_.st_gid) != 0) {
  }
  fchmod(fd, status_.st_mode & 07777);
  return fd;
}

bool replacement::before_change(int new_fd, std::uint64_t position, std::uint16_t count) {
  if (changed_) return true;
  changed_ = true;
  if (position == 0 && count == 0) return true;
  const descriptor old(openat(directory_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (old.get() < 0 || fstat(old.get(), &st) != 0) return false;
  if (st.st_dev != status_.st_dev || st.st_ino != status_.st_ino) {
    errno = ESTALE;  // not the file that was opened any more
    return false;
  }
  std::array<char, 4096> buffer;
  for (off_t at = 0;;) {
    const ssize_t got = pread(old.get(), buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      new_size_ = static_cast<std::uint64_t>(at);
      return true;
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = pwrite(new_fd, buffer.data() + put, static_cast<std::size_t>(got - put), at + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      put += n;
    }
    at += got;
  }
}

bool replacement::size(std::uint64_t& size) const {
  if (changed_) {
    size = new_size_;
    return true;
  }
  struct stat st {};
  if (fstat(original_.get(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

int replacement::finish(int new_fd) {
  if (!made_) return 0;
  if (!changed_ || spoiled_) {
    remove_new_file();
    return 0;
  }
  // The new bytes reach the disk before the name does, so that a power cut
  // leaves the old file or the new one, whole.
  if (fdatasync(new_fd) != 0 || renameat(directory_.get(), new_name_.c_str(), directory_.get(), name_.c_str()) != 0) {
    const int error = errno;
    remove_new_file();
    return error;
  }
  made_ = false;
  // And the rename itself, so that a replacement reported done stays done. A
  // directory the user may not read cannot be opened to be synced; its rename
  // reaches the disk with the system's next flush.
  const descriptor directory(openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0 && fsync(directory.get()) != 0 && errno == EIO) return EIO;
  return 0;
}

}  // namespace pc::host
