// What a failed Win32 call comes to in DOS's terms: one table for every file
// request the Windows host carries out.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/vectors.h"

namespace pc::win {

// What a failed request comes to in DOS's terms.
struct dos_failure {
  std::uint16_t error = 0;
  std::uint16_t extended = 0;  // 0: the error itself
  std::optional<critical_error_info> critical;
};

// The kind of request a Win32 error arose in.
enum class request_kind { open_read, open_write, create, read, write, close };

// The one mapping from Win32 error codes to DOS:
//   ERROR_FILE_NOT_FOUND                        2 file not found
//   ERROR_PATH_NOT_FOUND, a name this system    3 path not found
//     cannot spell or follow (invalid name, bad
//     path, name too long, not a directory,
//     too many links, an unknown network name)
//   ERROR_TOO_MANY_OPEN_FILES                   4 too many open files
//   ERROR_INVALID_HANDLE                        6 invalid handle
//   a full disk or directory on create          5, extended 52h: no directory entry
//   ERROR_SHARING_VIOLATION                     5, extended 20h: sharing violation
//   ERROR_LOCK_VIOLATION                        5, extended 21h: lock violation
//   ERROR_WRITE_PROTECT on a request that       critical error 00h, write-protected disk
//     writes (else 5)
//   the other disk errors 20 to 31 (the DOS     critical error (code - 19): 02h not
//     extended errors 14h to 1Fh themselves)      ready, 0Ah write fault, 0Ch general failure ...
//   ERROR_IO_DEVICE                             critical error 0Ch, general failure
//   ERROR_ACCESS_DENIED and everything else     5 access denied
// A full disk on writing is no error at all but a short count, as DOS reports
// it (see disk_full and dos::write).
dos_failure failure_of(unsigned long win32_error, request_kind kind);

// A write that failed for want of room: a full disk, a file too large.
bool disk_full(unsigned long win32_error);

}  // namespace pc::win
