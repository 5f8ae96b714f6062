#include "pc/host/file_table.h"

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "pc/dos.h"

namespace pc::host {

namespace {

// Another run holds a file for the time of one open-write-close; the table's
// five seconds of waiting (500 sleeps of 10 ms, counted rather than timed, so
// that a set clock does not matter) are far beyond that.
constexpr long lock_sleep_ns = 10'000'000;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

std::string upper_text(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(upper(c));
  return out;
}

std::string lower_text(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(lower(c));
  return out;
}

std::optional<std::string> working_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find_first_of("\\/", from);
    if (to == std::string_view::npos) to = path.size();
    parts.emplace_back(path.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

int open_directory(int at, const char* name) { return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The entry of a directory that a DOS name means: the lower-case spelling when
// there is one (the name this system gives new files), else the first of the
// others in byte order. Nullopt when there is none, or when the directory
// cannot be read: then `error` says why in DOS's terms (4 for a process short
// of descriptors, else 3).
std::optional<std::string> find_entry(int directory, const std::string& dos_name, std::uint16_t& error) {
  error = 0;
  // The lower-case spelling wins whenever it is there, so one look settles the
  // usual case without reading the directory.
  const std::string preferred = lower_text(dos_name);
  struct stat st {};
  if (fstatat(directory, preferred.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return preferred;
  const auto unreadable = [&error] {
    error = errno == EMFILE || errno == ENFILE ? dos_error::too_many_open_files : dos_error::path_not_found;
    return std::nullopt;
  };
  const int copy = directory == AT_FDCWD ? open_directory(AT_FDCWD, ".") : dup(directory);
  if (copy < 0) return unreadable();
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const auto none = unreadable();
    ::close(copy);
    return none;
  }
  std::optional<std::string> found;
  const std::string wanted = upper_text(dos_name);
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (upper_text(name) != wanted) continue;
    if (name == preferred) {
      found = std::string(name);
      break;
    }
    if (!found || name < *found) found = std::string(name);
  }
  closedir(dir);
  return found;
}

}  // namespace

file_table::~file_table() {
  for (open_file& f : files_)
    if (f.fd >= 0) ::close(std::exchange(f.fd, -1));
}

std::optional<std::uint16_t> file_table::add(int fd, bool regular) {
  for (std::uint16_t h = first_file_handle; h < handles; ++h)
    if (files_[h].fd < 0) {
      files_[h] = open_file{.fd = fd, .regular = regular};
      return h;
    }
  return std::nullopt;
}

open_file* file_table::file(std::uint16_t handle) {
  return handle >= first_file_handle && handle < handles && files_[handle].fd >= 0 ? &files_[handle] : nullptr;
}

int file_table::fd(std::uint16_t handle) const {
  return handle >= first_file_handle && handle < handles ? files_[handle].fd : -1;
}

int file_table::remove(std::uint16_t handle) {
  if (handle < first_file_handle || handle >= handles) return -1;
  return std::exchange(files_[handle].fd, -1);
}

dos_failure failure_of(int error_number, request_kind kind) {
  const bool writes = kind == request_kind::open_write || kind == request_kind::create || kind == request_kind::write ||
                      kind == request_kind::close;
  // AH as DOS sets it for a disk error: fail, retry and ignore allowed, the
  // data area, bit 0 for a write.
  const auto disk_error = [writes](std::uint8_t code) {
    return dos_failure{.critical = critical_error_info{
                           .ah = static_cast<std::uint8_t>(0x3E | (writes ? 1 : 0)), .drive = 2, .code = code}};
  };
  switch (error_number) {
    case ENOENT: return {.error = dos_error::file_not_found};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return {.error = dos_error::path_not_found};
    case EMFILE:
    case ENFILE: return {.error = dos_error::too_many_open_files};
    case EBADF: return {.error = dos_error::invalid_handle};
    case ENOSPC:
    case EDQUOT:
      if (kind == request_kind::create)
        return {.error = dos_error::access_denied, .extended = dos_error::cannot_make_directory_entry};
      return {.error = dos_error::access_denied};
    case EROFS:
      if (writes) return disk_error(0x00);
      return {.error = dos_error::access_denied};
    case EIO: return disk_error(0x0C);
    default: return {.error = dos_error::access_denied};
  }
}

std::optional<std::string> dos_current_directory() {
  const auto cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string dos;
  for (std::size_t i = 1; i < cwd->size(); ++i) dos.push_back((*cwd)[i] == '/' ? '\\' : upper((*cwd)[i]));
  return dos;
}

void release_directory(int directory) {
  if (directory != AT_FDCWD && directory >= 0) ::close(directory);
}

resolved_name resolve(std::string_view dos_path, const std::optional<std::string>& current) {
  // DOS reads a name up to its NUL.
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (upper(dos_path[0]) != 'C') return {.error = dos_error::path_not_found};
    dos_path.remove_prefix(2);
  }
  const bool from_root = !dos_path.empty() && (dos_path.front() == '\\' || dos_path.front() == '/');
  if (from_root) dos_path.remove_prefix(1);
  std::vector<std::string> parts = split(dos_path);
  const std::string final_name = parts.back();
  parts.pop_back();

  int directory = -1;
  std::size_t first_to_follow = 0;
  if (!from_root) {
    directory = AT_FDCWD;
  } else {
    // The directory the run-time built from 47h is the current one.
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\\" : "") + upper_text(parts[i]);
    if (current && *current == joined) {
      directory = AT_FDCWD;
      first_to_follow = parts.size();
    } else {
      directory = open_directory(AT_FDCWD, "/");
    }
  }
  // A process out of descriptors finds that out here, at the first thing an
  // open asks for: it is short of handles, not of a path.
  const auto not_followed = [] {
    return errno == EMFILE || errno == ENFILE ? dos_error::too_many_open_files : dos_error::path_not_found;
  };
  if (directory < 0 && directory != AT_FDCWD) return {.error = not_followed()};

  for (std::size_t i = first_to_follow; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") continue;
    std::string name = part;
    if (part != "..") {
      std::uint16_t unreadable = 0;
      const auto found = find_entry(directory, part, unreadable);
      if (!found) {
        release_directory(directory);
        return {.error = unreadable ? unreadable : dos_error::path_not_found};
      }
      name = *found;
    }
    const int next = open_directory(directory, name.c_str());
    const std::uint16_t error = next < 0 ? not_followed() : 0;
    release_directory(directory);
    if (next < 0) return {.error = error};
    directory = next;
  }

  if (final_name.empty() || final_name == "." || final_name == "..") {
    release_directory(directory);
    return {.error = dos_error::file_not_found};
  }
  resolved_name r{.directory = directory};
  std::uint16_t unreadable = 0;
  if (const auto found = find_entry(directory, final_name, unreadable)) {
    r.name = *found;
    r.exists = true;
  } else if (unreadable) {
    release_directory(directory);
    return {.error = unreadable};
  } else {
    r.name = lower_text(final_name);
  }
  return r;
}

bool lock_file(int fd, bool exclusive, int tries) {
  for (int waited = 0; waited < tries;) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that keeps no locks leaves nothing to wait for.
    if (errno != EWOULDBLOCK) return true;
    ++waited;
    timespec pause{0, lock_sleep_ns};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  return false;
}

}  // namespace pc::host
