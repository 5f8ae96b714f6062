#include "pc/host/links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pc::host {

namespace {

// As many links in a row as the system itself follows in one path.
constexpr int most_hops = 40;

enum class hop { followed, not_a_link, refused, failed };

// Follows the link `name` in `at` by one hop. The link is opened as itself and
// both its owner and its text are read from that one open, so that what is
// checked is what is followed. On success `name` is the last part of the
// link's text and, when the text names a directory before it, `directory`
// holds that directory (it is left alone for a bare name).
hop follow_one(int at, std::string& name, descriptor& directory, int& error_number) {
  const descriptor link(openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (link.get() < 0 || fstat(link.get(), &st) != 0) {
    error_number = errno;
    return hop::failed;
  }
  if (!S_ISLNK(st.st_mode)) return hop::not_a_link;
  if (st.st_uid != geteuid()) return hop::refused;
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  for (;;) {
    const ssize_t n = readlinkat(link.get(), "", text.data(), text.size());
    if (n < 0) {
      error_number = errno;
      return hop::failed;
    }
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);  // the link was replaced by a longer one meanwhile
  }
  const std::size_t slash = text.rfind('/');
  std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  // A text that ends in a directory ("logs/", "..") leads to no file.
  if (last.empty() || last == "." || last == "..") return hop::refused;
  if (slash != std::string::npos) {
    const std::string part = slash == 0 ? std::string("/") : text.substr(0, slash);
    descriptor next(openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) {
      error_number = errno;
      return hop::failed;
    }
    directory = std::move(next);
  }
  name = std::move(last);
  return hop::followed;
}

}  // namespace

opened_file open_following_own_links(int directory, std::string name, int flags) {
  opened_file f;
  int at = directory;
  for (int hops = 0;; ++hops) {
    // Never the link itself, and never a wait for a FIFO's other end.
    f.fd.reset(openat(at, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd.get() >= 0) break;
    // ELOOP: the name is a symbolic link.
    if (errno != ELOOP || hops == most_hops) {
      f.error_number = errno;
      f.missing = hops == 0 && errno == ENOENT;
      return f;
    }
    switch (follow_one(at, name, f.link_directory, f.error_number)) {
      case hop::followed: break;
      case hop::not_a_link: break;  // replaced by a file in between: opened again
      case hop::refused: f.refused = true; return f;
      case hop::failed: return f;
    }
    if (f.link_directory.get() >= 0) at = f.link_directory.get();
  }
  if (fstat(f.fd.get(), &f.status) != 0) {
    f.error_number = errno;
    f.fd.reset();
    return f;
  }
  if (!S_ISREG(f.status.st_mode) && !S_ISCHR(f.status.st_mode)) {
    f.refused = true;
    f.fd.reset();
    return f;
  }
  // A device reads and writes as any file does, waiting for its input.
  if (S_ISCHR(f.status.st_mode)) fcntl(f.fd.get(), F_SETFL, flags & O_APPEND);
  f.name = std::move(name);
  return f;
}

std::optional<file_identity> identity_of(int directory, const std::string& name, bool& missing) {
  missing = false;
  descriptor owned;
  int at = directory;
  std::string here = name;
  for (int hops = 0; hops <= most_hops; ++hops) {
    struct stat st {};
    if (fstatat(at, here.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      missing = hops == 0 && errno == ENOENT;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return file_identity{st.st_dev, st.st_ino};
    int ignored = 0;
    const hop h = follow_one(at, here, owned, ignored);
    if (h == hop::refused || h == hop::failed) return std::nullopt;
    if (owned.get() >= 0) at = owned.get();
  }
  return std::nullopt;
}

}  // namespace pc::host
