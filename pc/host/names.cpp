#include "pc/host/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "pc/dos_conventions.h"
#include "pc/host/errno_table.h"

namespace pc::host {

namespace {

std::optional<std::string> working_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

descriptor open_directory(int at, const char* name) {
  return descriptor(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Why a directory on the path could not be opened or read, from errno.
std::uint16_t not_followed() { return failure_of(errno, request_kind::follow).error; }

struct directory_closer {
  void operator()(DIR* d) const { closedir(d); }
};

// The entry of a directory that a DOS name means: the lower-case spelling when
// there is one (the name this system gives new files), else the first of the
// others in byte order. Nullopt when there is none, or when the directory
// cannot be read: then `error` says why in DOS's terms.
std::optional<std::string> find_entry(int directory, std::string_view dos_name, std::uint16_t& error) {
  error = 0;
  // The lower-case spelling wins whenever it is there, so one look settles the
  // usual case without reading the directory.
  const std::string preferred = ascii_lower(dos_name);
  struct stat st {};
  if (fstatat(directory, preferred.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return preferred;
  descriptor copy = directory == AT_FDCWD ? open_directory(AT_FDCWD, ".") : descriptor(dup(directory));
  if (copy.get() < 0) {
    error = not_followed();
    return std::nullopt;
  }
  const std::unique_ptr<DIR, directory_closer> dir(fdopendir(copy.get()));
  if (!dir) {
    error = not_followed();
    return std::nullopt;
  }
  copy.release();  // the directory stream closes it
  std::optional<std::string> found;
  const std::string wanted = ascii_upper(dos_name);
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (ascii_upper(name) != wanted) continue;
    if (name == preferred) {
      found = std::string(name);
      break;
    }
    if (!found || name < *found) found = std::string(name);
  }
  return found;
}

}  // namespace

std::optional<std::string> dos_current_directory() {
  const auto cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string dos;
  for (std::size_t i = 1; i < cwd->size(); ++i) dos.push_back((*cwd)[i] == '/' ? '\\' : ascii_upper((*cwd)[i]));
  return dos;
}

resolved_name resolve(std::string_view dos_name, const std::optional<std::string>& current) {
  const dos_path path = split_path(dos_name);
  if (path.drive != 0 && path.drive != 'C') return {.error = dos_error::path_not_found};
  std::vector<std::string_view> parts = path.components;
  const std::string_view final_name = parts.back();
  parts.pop_back();

  descriptor directory(AT_FDCWD);
  std::size_t first_to_follow = 0;
  if (path.from_root) {
    // The directory the run-time built from 47h is the current one.
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) joined += '\\';
      joined += ascii_upper(parts[i]);
    }
    if (current && *current == joined) {
      first_to_follow = parts.size();
    } else {
      // A process out of descriptors finds that out here, at the first thing
      // an open asks for: it is short of handles, not of a path.
      directory = open_directory(AT_FDCWD, "/");
      if (directory.get() < 0) return {.error = not_followed()};
    }
  }

  for (std::size_t i = first_to_follow; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    std::string name(part);
    if (part != "..") {
      std::uint16_t unreadable = 0;
      const auto found = find_entry(directory.get(), part, unreadable);
      if (!found) return {.error = unreadable ? unreadable : dos_error::path_not_found};
      name = *found;
    }
    descriptor next = open_directory(directory.get(), name.c_str());
    if (next.get() < 0) return {.error = not_followed()};
    directory = std::move(next);
  }

  if (final_name.empty() || final_name == "." || final_name == "..") return {.error = dos_error::file_not_found};
  std::uint16_t unreadable = 0;
  const auto found = find_entry(directory.get(), final_name, unreadable);
  if (!found && unreadable) return {.error = unreadable};
  resolved_name r{.directory = std::move(directory)};
  r.exists = found.has_value();
  r.name = found ? *found : ascii_lower(final_name);
  return r;
}

}  // namespace pc::host
