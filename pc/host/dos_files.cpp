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

#include "pc/host/dos.h"
#include "pc/host/names.h"

namespace pc::host {

namespace {

// The largest file pointer DOS can hold: CX:DX of function 42h, 32 bits.
constexpr std::uint32_t largest_dos_position = 0xFFFFFFFF;

int open_flags(std::uint8_t access) {
  switch (access) {
    case access::read: return O_RDONLY;
    case access::write: return O_WRONLY;
    default: return O_RDWR;
  }
}

// The descriptor behind a handle: standard input, output and error are the
// process's own.
int fd_of(const handle_table& files, std::uint16_t handle) {
  if (handle <= handles::standard_error) return handle;
  return files.fd(handle);
}

// Gives the descriptor the DOS file pointer before a read or write needs it.
bool take_position(open_file* file) {
  if (file == nullptr || file->offset == file->position) return true;
  if (lseek(file->fd.get(), static_cast<off_t>(file->position), SEEK_SET) < 0) return false;
  file->offset = file->position;
  return true;
}

// A regular file that grants writing to nobody carries DOS's read-only
// attribute: DOS refuses to write it whoever asks, so this machine does too,
// also for a user whom the system itself would let write.
bool read_only_attribute(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

}  // namespace

dos_result<std::uint16_t> dos::failed(const dos_failure& failure, std::optional<std::uint16_t> ignored) {
  if (!failure.critical) return failed<std::uint16_t>(failure.error, failure.extended);
  last_error_ = dos_error::of_critical(failure.critical->code);
  const bool ignore = vectors_.critical_error(*failure.critical) == critical_action::ignore;
  if (ignore && ignored) return {*ignored, 0};
  // An open or create answered ignore fails all the same; 59h then still
  // reports the critical error.
  if (!ignore) last_error_ = dos_error::fail_on_int24;
  return {0, dos_error::fail_on_int24};
}

dos_result<std::uint16_t> dos::adopt_file(descriptor fd, bool exclusive) {
  struct stat st {};
  const bool known = fstat(fd.get(), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) return failed<std::uint16_t>(dos_error::access_denied);
  if (!lock_file(fd.get(), exclusive, lock_tries))
    return failed<std::uint16_t>(dos_error::access_denied, dos_error::sharing_violation);
  const auto handle = files_.add(std::move(fd), known && S_ISREG(st.st_mode));
  if (!handle) return failed<std::uint16_t>(dos_error::too_many_open_files);
  return {*handle, 0};
}

std::uint8_t dos::current_drive() { return drive_c; }

const std::optional<std::string>& dos::dos_directory() {
  if (!dos_directory_) dos_directory_ = dos_current_directory();
  return *dos_directory_;
}

dos_result<std::string> dos::current_directory(std::uint8_t drive) {
  if (drive != 0 && drive != drive_c + 1) return failed<std::string>(dos_error::invalid_drive);
  const auto& current = dos_directory();
  if (!current) return failed<std::string>(dos_error::invalid_drive);
  return {*current, 0};
}

// Open and create share one road: find the name, open the file, lock it, give
// it a handle. A failure on the way closes what it opened.
dos_result<std::uint16_t> dos::open(std::string_view path, std::uint8_t access) {
  if (access > access::read_write) return failed<std::uint16_t>(dos_error::invalid_access);
  resolved_name where = resolve(path, dos_directory());
  if (where.error) return failed<std::uint16_t>(where.error);
  const request_kind kind = access == access::read ? request_kind::open_read : request_kind::open_write;
  descriptor fd;
  if (where.exists)
    fd.reset(openat(where.directory.get(), where.name.c_str(), open_flags(access) | O_CLOEXEC | O_NOCTTY));
  const int saved = errno;
  where.directory.reset();
  if (!where.exists) return failed<std::uint16_t>(dos_error::file_not_found);
  if (fd.get() < 0) return failed(failure_of(saved, kind), std::nullopt);
  if (access != access::read && read_only_attribute(fd.get())) return failed<std::uint16_t>(dos_error::access_denied);
  return adopt_file(std::move(fd), access != access::read);
}

dos_result<std::uint16_t> dos::create(std::string_view path, std::uint16_t attribute) {
  resolved_name where = resolve(path, dos_directory());
  if (where.error) return failed<std::uint16_t>(where.error);
  // A name that exists is opened as it stands rather than cut to nothing: the
  // run-time creates only a file it has just found missing, so an existing one
  // was made (and perhaps written) by another run in between, whose lines must
  // not be lost. An output file is cut at its first buffer write in any case.
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  const int directory = where.directory.get();
  descriptor fd;
  if (where.exists) {
    fd.reset(openat(directory, where.name.c_str(), flags));
    if (fd.get() >= 0 && read_only_attribute(fd.get())) return failed<std::uint16_t>(dos_error::access_denied);
  } else {
    // The read-only attribute makes a file that grants writing to nobody.
    const mode_t mode = (attribute & attribute::read_only) ? 0444 : 0666;
    fd.reset(openat(directory, where.name.c_str(), flags | O_CREAT | O_EXCL, mode));
    if (fd.get() < 0 && errno == EEXIST) fd.reset(openat(directory, where.name.c_str(), flags));
  }
  const int saved = errno;
  where.directory.reset();
  if (fd.get() < 0) return failed(failure_of(saved, request_kind::create), std::nullopt);
  return adopt_file(std::move(fd), true);
}

dos_result<std::uint16_t> dos::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  open_file* file = files_.file(handle);
  if (!take_position(file)) return failed<std::uint16_t>(dos_error::invalid_function);
  ssize_t got;
  do got = ::read(fd, buffer, count);
  while (got < 0 && errno == EINTR);
  if (got >= 0) {
    if (file) file->offset = file->position += static_cast<std::uint64_t>(got);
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
  // Ignored, a failed write counts as written.
  const auto fail = [&](int error_number) { return failed(failure_of(error_number, request_kind::write), count); };

  open_file* file = files_.file(handle);
  const bool regular = file != nullptr && file->regular;
  if (!take_position(file)) return fail(EIO);
  const std::uint64_t position = regular ? file->position : 0;
  if (count == 0) {
    // A zero-byte write makes a file end at its position; a device takes nothing.
    if (regular && ftruncate(fd, static_cast<off_t>(position)) != 0) return fail(errno);
    return {0, 0};
  }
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
    return failed(failure, count);
  }
  if (regular) file->offset = file->position += done;
  return {static_cast<std::uint16_t>(done), 0};
}

dos_result<std::uint32_t> dos::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  const int fd = fd_of(files_, handle);
  if (fd < 0) return failed<std::uint32_t>(dos_error::invalid_handle);
  open_file* file = files_.file(handle);
  // A device or pipe has no position; DOS answers 0 for it.
  if (file == nullptr || !file->regular) return {0, 0};
  std::int64_t target;
  switch (method) {
    case seek_from::start:  // CX:DX is an unsigned offset from the start
      target = static_cast<std::uint32_t>(offset);
      break;
    case seek_from::current: target = static_cast<std::int64_t>(file->position) + offset; break;
    case seek_from::end: {
      struct stat st {};
      if (fstat(fd, &st) != 0) return failed<std::uint32_t>(dos_error::invalid_function);
      target = static_cast<std::int64_t>(st.st_size) + offset;
      break;
    }
    default: return failed<std::uint32_t>(dos_error::invalid_function);
  }
  // Beyond what DOS can name, or before the start: refused, so that no
  // position is ever taken for a smaller one.
  if (target < 0 || static_cast<std::uint64_t>(target) > largest_dos_position)
    return failed<std::uint32_t>(dos_error::invalid_function);
  file->position = static_cast<std::uint64_t>(target);
  return {static_cast<std::uint32_t>(target), 0};
}

dos_result<std::uint16_t> dos::close(std::uint16_t handle) {
  // The standard handles stay with the process: the run writes its report
  // through them to the very end.
  if (handle < handles::first_file) return {0, 0};
  descriptor fd = files_.remove(handle);
  if (fd.get() < 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  // The lock goes with the descriptor. After EINTR the descriptor is gone all
  // the same; EIO means data the disk did not take.
  if (::close(fd.release()) != 0 && errno == EIO) return failed(failure_of(EIO, request_kind::close), 0);
  return {0, 0};
}

dos_result<std::uint16_t> dos::get_device_info(std::uint16_t handle) {
  // A file on drive C. This machine does not follow whether a file was
  // written, and tells every one as a file that has not been.
  constexpr std::uint16_t disk_file = device_info::disk_file(drive_c, false);
  if (const open_file* f = files_.file(handle); f != nullptr && f->regular) return {disk_file, 0};
  const int fd = fd_of(files_, handle);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return failed<std::uint16_t>(dos_error::invalid_handle);
  // A terminal is the console; another character device is a device that is
  // not the console (the null device says so); a file or a pipe is a file on
  // drive C.
  if (S_ISCHR(st.st_mode)) {
    // Standard output is the console exactly when the display draws on it,
    // which start-up asked; only another handle needs the question again.
    const bool console = handle == handles::standard_output ? console_output_ : isatty(fd);
    if (console) return {device_info::console, 0};
    if (!null_device_) {
      struct stat null {};
      null_device_ = stat("/dev/null", &null) == 0 ? null.st_rdev : dev_t(-1);
    }
    return {st.st_rdev == *null_device_ ? device_info::null : device_info::other_device, 0};
  }
  return {disk_file, 0};
}

extended_error dos::get_extended_error() { return {.code = last_error_}; }

// Writes reach the system at once here; there are no DOS buffers to flush.
void dos::reset_disks() {}

}  // namespace pc::host
