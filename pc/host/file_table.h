// The host's DOS handles: POSIX file descriptors behind DOS handle numbers, and
// how DOS names and DOS errors are made from this system's paths and errno.
//
// DOS handles 0 to 4 are the standard devices; files get the lowest free handle
// from 5 up to DOS's 20. Every file handle holds an advisory lock on its file
// from open to close (shared for reading, exclusive otherwise), so that two runs
// that overlap in time act as if one ran after the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/dos_conventions.h"
#include "pc/vectors.h"

namespace pc::host {

// An open file behind a handle. The DOS file pointer of a regular file is kept
// here and given to the descriptor only when a read or write needs it, so that
// setting the pointer (as append positioning does before every byte) costs no
// system call of its own.
struct open_file {
  int fd = -1;
  bool regular = false;
  std::uint64_t position = 0;    // the DOS file pointer
  std::uint64_t descriptor = 0;  // where the descriptor's offset stands
};

class file_table {
 public:
  file_table() = default;
  file_table(const file_table&) = delete;
  file_table& operator=(const file_table&) = delete;
  ~file_table();

  // The lowest free handle for `fd` (its pointer at the start), or nullopt
  // when DOS's table is full.
  std::optional<std::uint16_t> add(int fd, bool regular);
  // The descriptor behind a file handle, or -1.
  int fd(std::uint16_t handle) const;
  // The open file behind a file handle, or nullptr.
  open_file* file(std::uint16_t handle);
  // Forgets a handle; gives its descriptor, or -1.
  int remove(std::uint16_t handle);

  // The extended error of the last request that failed (59h).
  std::uint16_t last_error = 0;
  // How many short sleeps an open waits for another run's lock.
  int lock_tries = 500;

 private:
  std::array<open_file, handles::table_size> files_{};
};

// What a failed request comes to in DOS's terms.
struct dos_failure {
  std::uint16_t error = 0;
  std::uint16_t extended = 0;  // 0: the error itself
  std::optional<critical_error_info> critical;
};

// The kind of request an errno value arose in.
enum class request_kind { open_read, open_write, create, read, write, close };

// The one mapping from errno to DOS:
//   ENOENT                                  2 file not found
//   ENOTDIR ENAMETOOLONG ELOOP              3 path not found (a missing directory is
//                                             found while the path is resolved)
//   EMFILE ENFILE                           4 too many open files (a directory on the
//                                             path that cannot be opened for want of
//                                             a descriptor included)
//   EBADF                                   6 invalid handle
//   ENOSPC EDQUOT on create                 5, extended 52h: no directory entry
//   EROFS on a request that writes          critical error 00h, write-protected disk
//   EIO                                     critical error 0Ch, a disk error (general failure)
//   EACCES EPERM EISDIR and everything else 5 access denied
// A full disk on writing (ENOSPC, EFBIG, EDQUOT, a short write) is no error at
// all but a short count, as DOS reports it; see dos::write.
dos_failure failure_of(int error_number, request_kind kind);

// The current directory of the process as DOS shows it: no leading backslash,
// backslashes between the components, letters a to z raised to capitals.
// Nullopt when the process has no current directory any more.
std::optional<std::string> dos_current_directory();

// A directory descriptor that resolve() gave: the current directory is
// AT_FDCWD itself and is not closed.
void release_directory(int directory);

// Where a DOS path leads on this system.
struct resolved_name {
  int directory = -1;        // an open descriptor of the directory (the caller closes it)
  std::string name;          // the entry found whatever its case, or the new name in lower case
  bool exists = false;
  std::uint16_t error = 0;   // 2 or 3 when the path cannot be followed
};
// Resolves "C:\HOME\USER\WORK\VORNIK.LOG" (or a name relative to the current
// directory): a directory that is the current one as DOS shows it is the real
// current directory; any other is followed component by component, each found
// whatever its case. The final name is looked up whatever its case.
// `current` is the current directory as DOS shows it (dos_current_directory()).
resolved_name resolve(std::string_view dos_name, const std::optional<std::string>& current);

// Takes the advisory lock of an open file, waiting at most `tries` short sleeps
// (10 ms each) for another run to let go. False when it is still held after that.
bool lock_file(int fd, bool exclusive, int tries);

}  // namespace pc::host
