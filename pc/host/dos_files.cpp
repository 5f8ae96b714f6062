// The file requests of DOS on this operating system.
//
// Drive C is the only drive, and its current directory is the process's; names
// are found as pc/host/names.h says. Failures come back as DOS codes through
// the one mapping of pc/host/errno_table.h; a critical error enters the handler
// behind vector 24h, and unless it answers ignore the request fails with 53h
// (retry is not offered again: the condition of a host file system lasts). The
// handler may leave by an exception: every descriptor is owned by then.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "pc/host/dos.h"
#include "pc/host/names.h"

namespace pc::host {

namespace {

// A file open for reading and writing writes at its end as a file opened
// for appending does, unless a write asks for another place (see write).
int open_flags(std::uint8_t access) {
  switch (access) {
    case access::read: return O_RDONLY;
    case access::write: return O_WRONLY;
    default: return O_RDWR | O_APPEND;
  }
}

// The most input a character device gives one handle: 64 KB, the whole of
// the program's data segment, more than any pair of fields it can keep. A
// device that goes on (/dev/zero, /dev/urandom) is refused after that
// instead of being read for ever.
constexpr std::uint64_t device_input_limit = 0x10000;

// The descriptor behind a handle: standard input, output and error are the
// process's own.
int fd_of(const handle_table& files, std::uint16_t handle) {
  if (handle <= handles::standard_error) return handle;
  return files.fd(handle);
}

// Gives the DOS file pointer its number when it stands at the descriptor's
// offset, as it does after a write at the end.
bool know_position(open_file* file) {
  if (file == nullptr || !file->position_at_offset) return true;
  const off_t here = lseek(file->fd.get(), 0, SEEK_CUR);
  if (here < 0) return false;
  file->offset = file->position = static_cast<std::uint64_t>(here);
  file->end_seen = file->position;
  file->position_at_offset = false;
  return true;
}

// Gives the descriptor the DOS file pointer before a read or write needs it.
bool take_position(open_file* file) {
  if (file == nullptr || file->offset == file->position) return true;
  if (lseek(file->fd.get(), static_cast<off_t>(file->position), SEEK_SET) < 0) return false;
  file->offset = file->position;
  return true;
}

bool size_of(int fd, std::uint64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Opens the file that `where` names, whatever its case, following the user's
// own links: `where.name` becomes the spelling found. Missing when there is
// no entry of any spelling; `unreadable` is then the DOS error of a directory
// that could not be read for one.
opened_file open_any_spelling(resolved_name& where, int flags, std::uint16_t& unreadable) {
  opened_file file;
  const auto look = [&](const std::string& spelling) {
    file = open_following_own_links(where.directory.get(), spelling, flags);
    return !file.missing;
  };
  find_spelling(where.directory.get(), where.name, look, unreadable);
  return file;
}

// A regular file that grants writing to nobody carries DOS's read-only
// attribute: DOS refuses to write it whoever asks, so this machine does too,
// also for a user whom the system itself would let write.
bool read_only_attribute(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

}  // namespace

dos_result<std::uint16_t> dos::failed(const dos_failure& failure, std::optional<std::uint16_t> ignored) {
  if (!failure.critical) return failed<std::uint16_t>(failure.error, failure.extended);
  // An open or create answered ignore fails all the same.
  return enter_critical_error(*failure.critical, ignored ? dos_result<std::uint16_t>{*ignored, 0}
                                                         : dos_result<std::uint16_t>{0, dos_error::fail_on_int24});
}

std::optional<dos_result<std::uint16_t>> dos::adopt_file(resolved_name& where, opened_file file, std::uint8_t access,
                                                         int& tries) {
  const bool writing = access != access::read;
  const struct stat& st = file.status;
  const bool regular = S_ISREG(st.st_mode);
  if (writing && another_program_file(where, st)) return failed<std::uint16_t>(dos_error::access_denied);

  const auto refused_for_a_lock = [&] {
    return failed<std::uint16_t>(dos_error::access_denied, dos_error::sharing_violation);
  };
  const std::pair identity{st.st_dev, st.st_ino};
  if (std::find(held_elsewhere_.begin(), held_elsewhere_.end(), identity) != held_elsewhere_.end())
    return refused_for_a_lock();
  if (!lock_file(file.fd.get(), writing, tries)) {
    held_elsewhere_.push_back(identity);
    return refused_for_a_lock();
  }
  descriptor directory = file.link_directory.get() >= 0 ? std::move(file.link_directory) : std::move(where.directory);

  open_file opened{.regular = regular};
  if (access == access::write && regular) {
    // The lock is the old file's: another run that held it may have replaced
    // the file meanwhile, and this run must write after that one, not beside it.
    struct stat now {};
    if (fstatat(directory.get(), file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      if (--tries < 0) return refused_for_a_lock();
      return std::nullopt;
    }
    auto r = std::make_unique<replacement>(std::move(file.fd), std::move(directory), file.name, st);
    opened.fd.reset(r->make_new_file());
    if (opened.fd.get() < 0) return failed(failure_of(errno, request_kind::replace), std::nullopt);
    opened.replacement = std::move(r);
  } else {
    opened.fd = std::move(file.fd);
    opened.appending = regular && access == access::read_write;
  }
  const auto handle = files_.add(std::move(opened));
  if (!handle) return failed<std::uint16_t>(dos_error::too_many_open_files);
  return dos_result<std::uint16_t>{*handle, 0};
}

bool dos::another_program_file(const resolved_name& where, const struct stat& file) const {
  for (const std::string& program_file : program_files) {
    std::string name = ascii_lower(program_file);
    if (name == ascii_lower(where.name)) continue;  // the file itself
    std::optional<file_identity> identity;
    std::uint16_t unreadable = 0;
    const auto look = [&](const std::string& spelling) {
      bool missing = false;
      identity = identity_of(where.directory.get(), spelling, missing);
      return !missing;
    };
    if (find_spelling(where.directory.get(), name, look, unreadable) && identity && identity->device == file.st_dev &&
        identity->inode == file.st_ino)
      return true;
  }
  return false;
}

std::optional<std::string> dos::find_current_directory() { return dos_current_directory(); }

// Open and create share one road: find the name, open the file, check it,
// lock it, give it a handle. A failure on the way closes what it opened.
dos_result<std::uint16_t> dos::open(std::string_view path, std::uint8_t access) {
  if (access > access::read_write) return failed<std::uint16_t>(dos_error::invalid_access);
  const request_kind kind = access == access::read ? request_kind::open_read : request_kind::open_write;
  int tries = lock_tries;
  for (;;) {
    resolved_name where = resolve(path, dos_directory());
    if (where.error) return failed<std::uint16_t>(where.error);
    std::uint16_t unreadable = 0;
    opened_file file = open_any_spelling(where, open_flags(access), unreadable);
    if (unreadable) return failed<std::uint16_t>(unreadable);
    if (file.missing) return failed<std::uint16_t>(dos_error::file_not_found);
    if (file.refused) return failed<std::uint16_t>(dos_error::access_denied);
    if (!file.ok()) return failed(failure_of(file.error_number, kind), std::nullopt);
    if (access != access::read && read_only_attribute(file.status))
      return failed<std::uint16_t>(dos_error::access_denied);
    if (auto done = adopt_file(where, std::move(file), access, tries)) return *done;
  }
}

dos_result<std::uint16_t> dos::create(std::string_view path, std::uint16_t attribute) {
  resolved_name where = resolve(path, dos_directory());
  if (where.error) return failed<std::uint16_t>(where.error);
  // A name that exists is opened as it stands rather than cut to nothing: the
  // run-time creates only a file it has just found missing, so an existing one
  // was made (and perhaps written) by another run in between, whose lines must
  // not be lost. An output file is cut at its first buffer write in any case.
  std::uint16_t unreadable = 0;
  opened_file file = open_any_spelling(where, open_flags(access::read_write), unreadable);
  if (unreadable) return failed<std::uint16_t>(unreadable);
  bool made = false;
  if (file.missing) {
    // The read-only attribute makes a file that grants writing to nobody.
    const mode_t mode = (attribute & attribute::read_only) ? 0444 : 0666;
    file = opened_file{};
    file.fd.reset(openat(where.directory.get(), where.name.c_str(),
                         open_flags(access::read_write) | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    made = file.fd.get() >= 0;
    if (!made) file.error_number = errno;
    if (made && fstat(file.fd.get(), &file.status) != 0) {
      file.error_number = errno;
      file.fd.reset();
    }
    file.name = where.name;
    // Made by another run in between: opened as it stands.
    if (file.error_number == EEXIST)
      file = open_following_own_links(where.directory.get(), where.name, open_flags(access::read_write));
  }
  if (file.refused) return failed<std::uint16_t>(dos_error::access_denied);
  if (!file.ok()) return failed(failure_of(file.error_number, request_kind::create), std::nullopt);
  if (!made && read_only_attribute(file.status)) return failed<std::uint16_t>(dos_error::access_denied);
  int tries = lock_tries;
  // Opened for reading and writing, the file is never replaced: adopting it
  // always gives an answer.
  return *adopt_file(where, std::move(file), access::read_write, tries);
}

dos_result<std::uint16_t> dos::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  open_file* file = files_.file(handle);
  if (!know_position(file) || !take_position(file)) return failed<std::uint16_t>(dos_error::invalid_function);
  const bool device = file != nullptr && !file->regular;
  if (device) {
    if (file->device_input >= device_input_limit) return failed<std::uint16_t>(dos_error::access_denied);
    count = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, device_input_limit - file->device_input));
  }
  ssize_t got;
  do got = ::read(fd, buffer, count);
  while (got < 0 && errno == EINTR);
  if (got >= 0) {
    if (device) file->device_input += static_cast<std::uint64_t>(got);
    if (file && file->regular) file->offset = file->position += static_cast<std::uint64_t>(got);
    return {static_cast<std::uint16_t>(got), 0};
  }
  return failed(failure_of(errno, request_kind::read), 0);  // ignored: nothing was read
}

dos_result<std::uint16_t> dos::write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  if (handle == handles::standard_output) {
    for (std::uint16_t k = 0; k < count; ++k) standard_output_byte(buffer[k]);
    return {count, 0};
  }
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  open_file* file = files_.file(handle);
  const bool regular = file != nullptr && file->regular;
  // Ignored, a failed write counts as written. A replacement that missed a
  // write is not put in place.
  const auto fail = [&](int error_number) {
    if (regular && file->replacement) file->replacement->spoil();
    return failed(failure_of(error_number, request_kind::write), count);
  };

  if (!know_position(file)) return fail(EIO);
  const std::uint64_t position = regular ? file->position : 0;
  if (regular && file->replacement && !file->replacement->before_change(fd, position, count)) return fail(errno);
  if (count == 0) {
    // A zero-byte write makes a file end at its position; a device takes nothing.
    if (!regular) return {0, 0};
    if (ftruncate(fd, static_cast<off_t>(position)) != 0) return fail(errno);
    if (file->replacement) file->replacement->cut(position);
    file->end_seen = position;
    return {0, 0};
  }
  // At the end of the file as this handle last saw it, the write goes to the
  // end as the file is now: a line another program appended meanwhile stays
  // before it. Anywhere else it goes where the pointer stands, and so does
  // every write to a replacement's new file, which no other program knows.
  const bool at_end = regular && !file->replacement && file->end_seen == position;
  if (regular && at_end != file->appending) {
    if (fcntl(fd, F_SETFL, at_end ? O_APPEND : 0) != 0) return fail(errno);
    file->appending = at_end;
  }
  if (!at_end && !take_position(file)) return fail(EIO);
  // A DOS file ends below 4 GiB: past that the disk counts as full.
  std::size_t room = count;
  if (regular)
    room = position >= largest_dos_position ? 0 : std::min<std::uint64_t>(count, largest_dos_position - position);
  std::size_t done = 0;
  while (done < room) {
    const ssize_t n = ::write(fd, buffer + done, room - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk, or a file at its size limit, is a short count.
    if (n == 0 || done > 0) break;
    const dos_failure failure = failure_of(errno, request_kind::write);
    if (failure.short_count) break;
    return fail(errno);
  }
  if (regular) {
    if (file->replacement) {
      file->replacement->written(position, done);
      if (done < count) file->replacement->spoil();
    }
    if (at_end) {
      // Appended, the bytes end where the system put them: the pointer
      // stands there, as DOS's pointer stands after the bytes it wrote, and
      // so does the descriptor's offset.
      file->position_at_offset = true;
    } else {
      file->offset = file->position = position + done;
      if (file->position > file->end_seen.value_or(file->position)) file->end_seen = file->position;
    }
  }
  return {static_cast<std::uint16_t>(done), 0};
}

dos_result<std::uint32_t> dos::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint32_t>(dos_error::invalid_handle);
  open_file* file = files_.file(handle);
  // A device or pipe has no position; DOS answers 0 for it.
  if (file == nullptr || !file->regular) return {0, 0};
  std::uint64_t size = 0;
  if (method == seek_from::end) {
    if (!(file->replacement ? file->replacement->size(size) : size_of(fd, size)))
      return failed<std::uint32_t>(dos_error::invalid_function);
  } else if (!know_position(file)) {
    return failed<std::uint32_t>(dos_error::invalid_function);
  }
  const std::optional<std::uint32_t> target = seek_target(method, offset, file->position, size);
  if (method == seek_from::end) {
    // The pointer that a refused seek leaves where it stood needs its number.
    if (!target && !know_position(file)) return failed<std::uint32_t>(dos_error::invalid_function);
    file->end_seen = size;
  }
  if (!target) return failed<std::uint32_t>(dos_error::invalid_function);
  if (std::exchange(file->position_at_offset, false)) file->offset.reset();
  file->position = *target;
  return {*target, 0};
}

dos_result<std::uint16_t> dos::close(std::uint16_t handle) {
  // The standard handles stay with the process: the run writes its report
  // through them to the very end.
  if (handle < handles::first_file) return {0, 0};
  open_file file = files_.remove(handle);
  if (file.fd.get() < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  // A replacement takes the file's place before the lock goes with the old
  // file's descriptor. After EINTR a descriptor is gone all the same; EIO
  // means data the disk did not take.
  int error = file.replacement ? file.replacement->finish(file.fd.get()) : 0;
  if (::close(file.fd.release()) != 0 && errno == EIO && error == 0) error = EIO;
  file.replacement.reset();
  if (error != 0) return failed(failure_of(error, request_kind::close), 0);
  return {0, 0};
}

dos_result<std::uint16_t> dos::get_device_info(std::uint16_t handle) {
  // A file on drive C. This machine does not follow whether a file was
  // written, and tells every one as a file that has not been.
  constexpr std::uint16_t disk_file = device_info::disk_file(drive_c, false);
  if (const open_file* f = files_.file(handle); f != nullptr && f->regular) return {disk_file, 0};
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  // Standard output was asked about once, when the display chose where to
  // draw; another handle is asked now.
  const bool output = handle == handles::standard_output && bios_.standard_output().known;
  const device_status device = output ? bios_.standard_output() : device_status_of(fd);
  if (!device.known) return failed<std::uint16_t>(dos_error::invalid_handle);
  // A terminal is the console; another character device is a device that is
  // not the console (the null device says so); a file or a pipe is a file on
  // drive C.
  if (S_ISCHR(device.status.st_mode)) {
    // Standard output is the console exactly when the display draws on it.
    const bool console = handle == handles::standard_output ? console_output_ : device.terminal;
    if (console) return {device_info::console, 0};
    return {device.null_device ? device_info::null : device_info::other_device, 0};
  }
  return {disk_file, 0};
}

}  // namespace pc::host
