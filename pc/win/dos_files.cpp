// The file requests of DOS on Windows.
//
// Drive C is the only drive, and its current directory is the process's.
// Names are found whatever their case; a new file gets its name in lower case.
// Failures come back as DOS codes through the one table of win32_errors.h; a
// critical error enters the handler behind vector 24h, and unless it answers
// ignore the request fails with 53h (retry is not offered again: the
// condition of a disk that Windows reports lasts).
//
// What is written is never half written. A file cut to nothing is replaced
// whole at its close (replacement.h); a write into a file either goes in
// whole or leaves the file as it was, its size and any bytes it would have
// overwritten. While a run writes a file, its share mode keeps every other
// writer out, so nothing can be appended behind its back either.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "pc/win/dos.h"
#include "pc/win/names.h"
#include "pc/win/sharing.h"

namespace pc::win {

namespace {

OVERLAPPED at_offset(std::uint64_t position) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(position);
  o.OffsetHigh = static_cast<DWORD>(position >> 32);
  return o;
}

// The Win32 handle behind a DOS handle: for 0 to 2 the standard handle as the
// process has it now, else the file that reads and writes reach (`file`, the
// table's entry for the handle); INVALID_HANDLE_VALUE for none.
HANDLE system_handle(std::uint16_t handle, const open_file* file) {
  if (handle > handles::standard_error) return file != nullptr ? file->data() : INVALID_HANDLE_VALUE;
  constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const HANDLE h = GetStdHandle(which[handle]);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool null_device(HANDLE h) {
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  return NtQueryVolumeInformationFile(h, &status, &device, sizeof device, FileFsDeviceInformation) == 0 &&
         device.DeviceType == FILE_DEVICE_NULL;
}

bool set_end(HANDLE h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Writes `count` bytes at `position`, whole or not at all: after a failure or
// a short write the file gets back its size and the bytes it had there. 0, or
// the Win32 error of the failure (ERROR_DISK_FULL for a short write).
DWORD write_whole(HANDLE h, std::uint64_t position, const std::uint8_t* buffer, DWORD count) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return GetLastError();
  const auto old_size = static_cast<std::uint64_t>(size.QuadPart);
  // The bytes the write covers inside the file, kept to be put back (a file
  // open for writing only cannot give them: its size is all that goes back).
  std::vector<std::uint8_t> covered;
  if (position < old_size) {
    covered.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, old_size - position)));
    OVERLAPPED from = at_offset(position);
    DWORD got = 0;
    covered.resize(ReadFile(h, covered.data(), static_cast<DWORD>(covered.size()), &got, &from) ? got : 0);
  }
  OVERLAPPED to = at_offset(position);
  DWORD done = 0;
  const bool written = WriteFile(h, buffer, count, &done, &to) != 0;
  if (written && done == count) return 0;
  const DWORD error = written ? ERROR_DISK_FULL : GetLastError();
  if (!covered.empty()) {
    OVERLAPPED back = at_offset(position);
    DWORD put = 0;
    WriteFile(h, covered.data(), static_cast<DWORD>(covered.size()), &put, &back);
  }
  set_end(h, old_size);
  return error;
}

// Whether a disk file that was there before its open may not be written:
// when it carries the read-only attribute (DOS refuses to write it whoever
// asks, so this machine does too, also for a user whom the system itself
// would let write), and when it has more than one name, so that no write
// reaches a file under another name than the one asked for (the log through
// the time-in's name, say).
bool not_to_be_written(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) &&
         ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) || info.nNumberOfLinks > 1);
}

// Whether an open file is a name that leads somewhere else: a symbolic link,
// a junction, any reparse point that stands for another name.
enum class reparse { none, other_name, other_kind };
reparse reparse_of(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return reparse::none;
  return IsReparseTagNameSurrogate(tag.ReparseTag) ? reparse::other_name : reparse::other_kind;
}

}  // namespace

template <class T>
dos_result<T> dos::failure(unsigned long win32_error, request_kind kind, dos_result<T> ignored) {
  const dos_failure f = failure_of(win32_error, kind);
  if (!f.critical) return failed<T>(f.error, f.extended);
  return enter_critical_error(*f.critical, ignored);
}

std::optional<std::string> dos::find_current_directory() { return dos_current_directory(); }

dos_result<std::uint16_t> dos::open(std::string_view path, std::uint8_t access) {
  if (access > access::read_write) return failed<std::uint16_t>(dos_error::invalid_access);
  const windows_name where = resolve(path, dos_directory());
  if (where.error) return failed<std::uint16_t>(where.error);
  return open_named(where.path, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    access == access::read ? request_kind::open_read : request_kind::open_write);
}

dos_result<std::uint16_t> dos::create(std::string_view path, std::uint16_t attribute) {
  const windows_name where = resolve(path, dos_directory());
  if (where.error) return failed<std::uint16_t>(where.error);
  // A name that exists is opened as it stands rather than cut to nothing: the
  // run-time creates only a file it has just found missing, so an existing one
  // was made (and perhaps written) by another run in between, whose lines must
  // not be lost. An output file is cut at its first buffer write in any case.
  return open_named(where.path, access::read_write, OPEN_ALWAYS,
                    (attribute & attribute::read_only) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL,
                    request_kind::create);
}

dos_result<std::uint16_t> dos::open_named(const std::wstring& path, std::uint8_t access, DWORD disposition,
                                          DWORD attributes, request_kind kind) {
  // A file found held past the whole wait once in this run is held still.
  if (std::find(files_.held.begin(), files_.held.end(), path) != files_.held.end())
    return failed<std::uint16_t>(dos_error::access_denied, dos_error::sharing_violation);
  // A name is opened as itself first, so that a link is seen for what it is
  // and never followed.
  const DWORD desired = desired_access_of(access);
  const DWORD share = share_mode_of(access);
  opened o =
      open_waiting(path, desired, share, disposition, attributes | FILE_FLAG_OPEN_REPARSE_POINT, files_.share_tries);
  if (o.handle) {
    const reparse r = reparse_of(o.handle.get());
    if (r == reparse::other_name) return failed<std::uint16_t>(dos_error::access_denied);
    if (r == reparse::other_kind) {
      // Another kind of reparse point (a file kept in the cloud, say) is
      // opened as the file it stands for.
      o.handle.reset();
      o = open_waiting(path, desired, share, disposition, attributes, files_.share_tries);
    }
  }
  if (!o.handle) {
    if (o.error == ERROR_SHARING_VIOLATION) files_.held.push_back(path);
    return failure<std::uint16_t>(o.error, kind, {0, dos_error::fail_on_int24});
  }
  const bool writing = access != access::read;
  const bool regular = GetFileType(o.handle.get()) == FILE_TYPE_DISK;
  if (regular && writing && o.existed && not_to_be_written(o.handle.get()))
    return failed<std::uint16_t>(dos_error::access_denied);
  const auto handle =
      files_.add(open_file{.handle = std::move(o.handle), .regular = regular, .writable = writing, .path = path});
  if (!handle) return failed<std::uint16_t>(dos_error::too_many_open_files);
  return {*handle, 0};
}

dos_result<std::uint16_t> dos::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  open_file* file = files_.file(handle);
  const HANDLE h = system_handle(handle, file);
  if (h == INVALID_HANDLE_VALUE) return failed<std::uint16_t>(dos_error::invalid_handle);
  const bool regular = file != nullptr && file->regular;
  OVERLAPPED at = at_offset(regular ? file->position : 0);
  DWORD got = 0;
  if (!ReadFile(h, buffer, count, &got, regular ? &at : nullptr)) {
    const DWORD error = GetLastError();
    // The end of a file, or of a pipe whose writer has gone, is no error: nothing more comes.
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE)
      return failure<std::uint16_t>(error, request_kind::read, {0, 0});  // ignored: nothing was read
    got = 0;
  }
  if (regular) file->position += got;
  return {static_cast<std::uint16_t>(got), 0};
}

dos_result<std::uint16_t> dos::write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  if (handle == handles::standard_output) {
    standard_output({reinterpret_cast<const char*>(buffer), count});
    return {count, 0};
  }
  open_file* file = files_.file(handle);
  const HANDLE h = system_handle(handle, file);
  if (h == INVALID_HANDLE_VALUE) return failed<std::uint16_t>(dos_error::invalid_handle);
  const dos_result<std::uint16_t> ignored{count, 0};  // an ignored failure counts as written

  if (file == nullptr || !file->regular) {
    // A device or a pipe takes what it takes.
    DWORD done = 0;
    if (count == 0 || WriteFile(h, buffer, count, &done, nullptr)) return {static_cast<std::uint16_t>(done), 0};
    const DWORD error = GetLastError();
    if (disk_full(error)) return {0, 0};
    return failure<std::uint16_t>(error, request_kind::write, ignored);
  }

  if (count == 0) {
    // A zero-byte write makes a file end at its position. At the start that
    // cuts it to nothing: its new contents go to a new file instead, which
    // replaces it whole at the close.
    if (!file->writable) return failure<std::uint16_t>(ERROR_ACCESS_DENIED, request_kind::write, {0, 0});
    if (file->position == 0 && !file->replaced_by) {
      replacement r;
      if (const DWORD error = start_replacement(file->path, file->handle.get(), files_.share_tries, r); error != 0)
        return failure<std::uint16_t>(error, request_kind::create, {0, 0});
      file->replaced_by = std::move(r);
      return {0, 0};
    }
    if (!set_end(file->data(), file->position))
      return failure<std::uint16_t>(GetLastError(), request_kind::write, {0, 0});
    return {0, 0};
  }

  // A DOS file ends below 4 GiB: a write that would go past that does not fit,
  // as on a full disk.
  const bool fits = file->position <= largest_dos_position - count;
  const DWORD error = fits ? write_whole(h, file->position, buffer, count) : ERROR_DISK_FULL;
  if (error == 0) {
    file->position += count;
    return {count, 0};
  }
  if (file->replaced_by) file->replaced_by->spoiled = true;
  // Disk full is a short count: here none of it, since nothing stays.
  if (disk_full(error)) return {0, 0};
  return failure<std::uint16_t>(error, request_kind::write, ignored);
}

dos_result<std::uint32_t> dos::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  open_file* file = files_.file(handle);
  if (system_handle(handle, file) == INVALID_HANDLE_VALUE) return failed<std::uint32_t>(dos_error::invalid_handle);
  // A device or pipe has no position; DOS answers 0 for it.
  if (file == nullptr || !file->regular) return {0, 0};
  LARGE_INTEGER size{};
  if (method == seek_from::end && !GetFileSizeEx(file->data(), &size))
    return failed<std::uint32_t>(dos_error::invalid_function);
  const std::optional<std::uint32_t> target =
      seek_target(method, offset, file->position, static_cast<std::uint64_t>(size.QuadPart));
  if (!target) return failed<std::uint32_t>(dos_error::invalid_function);
  file->position = *target;
  return {*target, 0};
}

dos_result<std::uint16_t> dos::close(std::uint16_t handle) {
  // The standard handles stay with the process: the run writes its report
  // through them to the very end.
  if (handle < handles::first_file) return {0, 0};
  std::optional<open_file> file = files_.remove(handle);
  if (!file) return failed<std::uint16_t>(dos_error::invalid_handle);
  if (!file->replaced_by) return {0, 0};
  // The old file stays when not every byte of the new one went in.
  if (file->replaced_by->spoiled) {
    discard(*file->replaced_by);
    return {0, 0};
  }
  if (const DWORD error = commit(*file->replaced_by, file->handle, file->path, files_.share_tries); error != 0)
    return failure<std::uint16_t>(error, request_kind::close, {0, 0});
  return {0, 0};
}

dos_result<std::uint16_t> dos::get_device_info(std::uint16_t handle) {
  open_file* file = files_.file(handle);
  // A file on drive C that has not been written.
  constexpr std::uint16_t disk_file = device_info::disk_file(drive_c, false);
  if (file != nullptr && file->regular) return {disk_file, 0};
  const HANDLE h = system_handle(handle, file);
  if (h == INVALID_HANDLE_VALUE) return failed<std::uint16_t>(dos_error::invalid_handle);
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failed<std::uint16_t>(dos_error::invalid_handle);
  // The console is the console (standard output only where the screen is
  // drawn on it); another character device is a device that is not the
  // console (the null device says so); a file or a pipe is a file on drive C
  // that has not been written.
  if (type == FILE_TYPE_CHAR) {
    if (is_console(h) && (handle != handles::standard_output || console_output_)) return {device_info::console, 0};
    return {null_device(h) ? device_info::null : device_info::other_device, 0};
  }
  return {disk_file, 0};
}

}  // namespace pc::win
