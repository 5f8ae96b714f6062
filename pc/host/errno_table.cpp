#include "pc/host/errno_table.h"

#include <cerrno>

#include "pc/dos_conventions.h"

namespace pc::host {

namespace {

// What an errno value says beyond its DOS error.
enum class condition {
  none,
  no_room,         // the disk (or the user's quota) is full
  file_too_large,  // the file has reached its size limit
  read_only_disk,  // the file system takes no writes
  disk_error,      // the device failed
};

struct errno_row {
  int error_number;
  std::uint16_t error;
  condition when = condition::none;
};

constexpr errno_row errno_table[] = {
    {ENOENT, dos_error::file_not_found},
    {ENOTDIR, dos_error::path_not_found},
    {ENAMETOOLONG, dos_error::path_not_found},
    {ELOOP, dos_error::path_not_found},
    {EMFILE, dos_error::too_many_open_files},
    {ENFILE, dos_error::too_many_open_files},
    {EBADF, dos_error::invalid_handle},
    {ENOSPC, dos_error::access_denied, condition::no_room},
    {EDQUOT, dos_error::access_denied, condition::no_room},
    {EFBIG, dos_error::access_denied, condition::file_too_large},
    {EROFS, dos_error::access_denied, condition::read_only_disk},
    {EIO, dos_error::access_denied, condition::disk_error},
};

// Every errno value not in the table: EACCES, EPERM, EISDIR and the rest.
constexpr errno_row other{0, dos_error::access_denied};

const errno_row& row_of(int error_number) {
  for (const errno_row& r : errno_table)
    if (r.error_number == error_number) return r;
  return other;
}

}  // namespace

dos_failure failure_of(int error_number, request_kind kind) {
  const errno_row& row = row_of(error_number);
  if (kind == request_kind::follow)
    return {.error = row.error == dos_error::too_many_open_files ? row.error : dos_error::path_not_found};
  const bool writes = kind == request_kind::open_write || kind == request_kind::create || kind == request_kind::write ||
                      kind == request_kind::close;
  // A disk error in the data area, with fail, retry and ignore allowed.
  const auto disk_error = [writes](std::uint8_t code) {
    return dos_failure{.critical = critical_error_info{.ah = writes ? critical_ah::write_data : critical_ah::read_data,
                                                       .drive = drive_c,
                                                       .code = code}};
  };
  switch (row.when) {
    case condition::none: break;
    case condition::no_room:
      if (kind == request_kind::create) return {.error = row.error, .extended = dos_error::cannot_make_directory_entry};
      if (kind == request_kind::write) return {.error = row.error, .short_count = true};
      break;
    case condition::file_too_large:
      if (kind == request_kind::write) return {.error = row.error, .short_count = true};
      break;
    case condition::read_only_disk:
      if (writes) return disk_error(critical_code::write_protected);
      break;
    case condition::disk_error: return disk_error(critical_code::general_failure);
  }
  return {.error = row.error};
}

}  // namespace pc::host
