// What an errno value of this system is in DOS's terms: the one mapping, for
// every request the host's DOS makes of the system.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/vectors.h"

namespace pc::host {

// What a failed request comes to in DOS's terms.
struct dos_failure {
  std::uint16_t error = 0;
  std::uint16_t extended = 0;  // 0: the error itself
  std::optional<critical_error_info> critical;
  // A write of data that found the disk full: no failure at all, but a short
  // count, as DOS reports it.
  bool short_count = false;
};

// The kind of request an errno value arose in. `follow` is the finding of a
// directory on a path, before the request itself.
enum class request_kind { follow, open_read, open_write, create, read, write, close };

// The mapping, row by row (see errno_table.cpp):
//   ENOENT                              2 file not found
//   ENOTDIR ENAMETOOLONG ELOOP          3 path not found
//   EMFILE ENFILE                       4 too many open files: a process short of
//                                         descriptors is short of handles
//   EBADF                               6 invalid handle
//   ENOSPC EDQUOT                       5; on create extended 52h, no directory
//                                         entry; on a write a short count
//   EFBIG                               5; on a write a short count
//   EROFS                               5; on a request that writes critical
//                                         error 00h, write-protected disk
//   EIO                                 critical error 0Ch, general failure
//   EACCES EPERM EISDIR and any other   5 access denied
// While a path is followed, every errno but those of row 4 means that the path
// cannot be followed: 3.
dos_failure failure_of(int error_number, request_kind kind);

}  // namespace pc::host
