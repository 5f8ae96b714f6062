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

std::optional<std::string> working_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

int open_directory(int at, const char* name) { return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The entry of a directory that a DOS name means: the lower-case spelling when
// there is one (the name this system gives new files), else the first of the
// others in byte order. Nullopt when there is none, or when the directory
// cannot be read: then `error` says why in DOS's terms (4 for a process short
// of descriptors, else 3).
std::optional<std::string> find_entry(int directory, std::string_view dos_name, std::uint16_t& error) {
  error = 0;
  // The lower-case spelling wins whenever it is there, so one look settles the
  // usual case without reading the directory.
  const std::string preferred = ascii_lower(dos_name);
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
  const std::string wanted = ascii_upper(dos_name);
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (ascii_upper(name) != wanted) continue;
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
  for (std::uint16_t h = handles::first_file; h < handles::table_size; ++h)
    if (files_[h].fd < 0) {
      files_[h] = open_file{.fd = fd, .regular = regular};
      return h;
    }
  return std::nullopt;
}

open_file* file_table::file(std::uint16_t handle) {
  return handle >= handles::first_file && handle < handles::table_size && files_[handle].fd >= 0 ? &files_[handle]
                                                                                                  : nullptr;
}

int file_table::fd(std::uint16_t handle) const {
  return handle >= handles::first_file && handle < handles::table_size ? files_[handle].fd : -1;
}

int file_table::remove(std::uint16_t handle) {
  if (handle < handles::first_file || handle >= handles::table_size) return -1;
  return std::exchange(files_[handle].fd, -1);
}

dos_failure failure_of(int error_number, request_kind kind) {
  const bool writes = kind == request_kind::open_write || kind == request_kind::create || kind == request_kind::write ||
                      kind == request_kind::close;
  // AH as DOS sets it for a disk error: fail, retry and ignore allowed, the
  // data area, bit 0 for a write.
  const auto disk_error = [writes](std::uint8_t code) {
    return dos_failure{.critical = critical_error_info{
                           .ah = writes ? critical_ah::write_data : critical_ah::read_data, .drive = drive_c, .code = code}};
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
      if (writes) return disk_error(critical_code::write_protected);
      return {.error = dos_error::access_denied};
    case EIO: return disk_error(critical_code::general_failure);
    default: return {.error = dos_error::access_denied};
  }
}

std::optional<std::string> dos_current_directory() {
  const auto cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string dos;
  for (std::size_t i = 1; i < cwd->size(); ++i) dos.push_back((*cwd)[i] == '/' ? '\\' : ascii_upper((*cwd)[i]));
  return dos;
}

void release_directory(int directory) {
  if (directory != AT_FDCWD && directory >= 0) ::close(directory);
}

resolved_name resolve(std::string_view dos_name, const std::optional<std::string>& current) {
  const dos_path path = split_path(dos_name);
  if (path.drive != 0 && path.drive != 'C') return {.error = dos_error::path_not_found};
  const bool from_root = path.from_root;
  std::vector<std::string_view> parts = path.components;
  const std::string_view final_name = parts.back();
  parts.pop_back();

  int directory = -1;
  std::size_t first_to_follow = 0;
  if (!from_root) {
    directory = AT_FDCWD;
  } else {
    // The directory the run-time built from 47h is the current one.
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) joined += '\\';
      joined += ascii_upper(parts[i]);
    }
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
    const std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    std::string name(part);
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
    r.name = ascii_lower(final_name);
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
