/*
 * Turns a Win32 error, together with the kind of request it arose in, into a DOS error, an
 * extended error or a critical error. failure_of first takes out a full disk or directory, then
 * the run of disk errors that map by subtraction, and looks up the remaining codes one by one,
 * with access denied as the fallback.
 */
#include "pc/win/win32_errors.h"

#include <windows.h>

#include "pc/dos.h"

namespace pc::win {

namespace {

// The Win32 error codes 19 to 31 are DOS's extended errors 13h to 1Fh, each
// 13h plus the critical code of the condition.
constexpr unsigned long first_critical = ERROR_WRITE_PROTECT;
constexpr unsigned long last_critical = ERROR_GEN_FAILURE;

}  // namespace

bool disk_full(unsigned long win32_error) {
  switch (win32_error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return true;
    default: return false;
  }
}

dos_failure failure_of(unsigned long win32_error, request_kind kind) {
  // A close counts as writing, so a disk error there is reported as a write error.
  const bool writes = kind == request_kind::open_write || kind == request_kind::create || kind == request_kind::write ||
                      kind == request_kind::close;
  const auto disk_error = [writes](unsigned long code) {
    return dos_failure{.critical = critical_error_info{.ah = writes ? critical_ah::write_data : critical_ah::read_data,
                                                       .drive = drive_c,
                                                       .code = static_cast<std::uint8_t>(code)}};
  };
  if (disk_full(win32_error) || win32_error == ERROR_CANNOT_MAKE) {
    if (kind == request_kind::create)
      return {.error = dos_error::access_denied, .extended = dos_error::cannot_make_directory_entry};
    return {.error = dos_error::access_denied};
  }
  // Has to come before the range test: this code is first_critical itself, and a reading request
  // would otherwise get critical code 0.
  if (win32_error == ERROR_WRITE_PROTECT && !writes) return {.error = dos_error::access_denied};
  // ERROR_NOT_READY is 21, so 21 - 19 gives critical code 2. ERROR_SHARING_VIOLATION, 32, lies
  // just past the range and goes on to the switch.
  if (win32_error >= first_critical && win32_error <= last_critical) return disk_error(win32_error - first_critical);
  switch (win32_error) {
    case ERROR_FILE_NOT_FOUND: return {.error = dos_error::file_not_found};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return {.error = dos_error::path_not_found};
    case ERROR_TOO_MANY_OPEN_FILES: return {.error = dos_error::too_many_open_files};
    case ERROR_INVALID_HANDLE: return {.error = dos_error::invalid_handle};
    case ERROR_SHARING_VIOLATION: return {.error = dos_error::access_denied, .extended = dos_error::sharing_violation};
    case ERROR_LOCK_VIOLATION: return {.error = dos_error::access_denied, .extended = dos_error::lock_violation};
    // This code lies far outside the range above, so its critical code is named instead of
    // computed.
    case ERROR_IO_DEVICE: return disk_error(critical_code::general_failure);
    default: return {.error = dos_error::access_denied};
  }
}

}  // namespace pc::win
