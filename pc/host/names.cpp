/*
 * Turns a DOS path into an open directory and a lower-case final name, without checking that the
 * final name exists. resolve walks the named directories in order, opening them relative to the
 * one before; find_spelling reads a directory through spelling_in_directory only when the
 * lower-case name has no entry. A rooted path whose directory part equals the given current
 * directory skips the walk.
 */
#include "pc/host/names.h"

#include <dirent.h>
#include <fcntl.h>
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
    // ERANGE means only that the buffer is too small, so it doubles from 256 bytes; another error
    // ends the search.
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

}  // namespace

std::optional<std::string> dos_current_directory() {
  const auto cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string dos;
  // Starting at 1 drops the leading slash: "/home/user" gives "HOME\USER", and "/" gives an empty
  // string.
  for (std::size_t i = 1; i < cwd->size(); ++i) dos.push_back((*cwd)[i] == '/' ? '\\' : ascii_upper((*cwd)[i]));
  return dos;
}

std::optional<std::string> spelling_in_directory(int directory, const std::string& name, std::uint16_t& error) {
  error = 0;
  // AT_FDCWD is no real descriptor and cannot be duplicated; a real one is duplicated because
  // closedir must not close the caller's.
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
  const std::string wanted = ascii_upper(name);
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (ascii_upper(entry) != wanted) continue;
    if (entry == name) {
      found = std::string(entry);
      break;
    }
    // Keeping the smallest makes the result independent of the order of readdir: for "log", "LOG"
    // wins over "Log".
    if (!found || entry < *found) found = std::string(entry);
  }
  return found;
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
    // Walking instead could end in another directory whose name differs only in case. In the root
    // both strings are empty, so "C:\A.LOG" matches too.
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
    descriptor next;
    int open_error = 0;
    const auto open_next = [&](const std::string& spelling) {
      next = open_directory(directory.get(), spelling.c_str());
      open_error = next.get() < 0 ? errno : 0;
      // An entry that exists but cannot be opened counts as found, so no other spelling is tried
      // and open_error tells why.
      return open_error != ENOENT;
    };
    if (part == "..") {
      open_next(std::string(part));
    } else {
      std::string name = ascii_lower(part);
      std::uint16_t unreadable = 0;
      if (!find_spelling(directory.get(), name, open_next, unreadable))
        return {.error = unreadable ? unreadable : dos_error::path_not_found};
    }
    if (open_error != 0) return {.error = failure_of(open_error, request_kind::follow).error};
    directory = std::move(next);
  }

  // Tested after the walk, so a missing directory gives error 3 before a bad final name gives 2.
  if (final_name.empty() || final_name == "." || final_name == "..") return {.error = dos_error::file_not_found};
  return {.directory = std::move(directory), .name = ascii_lower(final_name)};
}

}  // namespace pc::host
