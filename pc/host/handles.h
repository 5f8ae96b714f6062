// The host's DOS handles: POSIX file descriptors behind DOS handle numbers.
//
// DOS handles 0 to 4 are the standard devices and stay with the process; files
// get the lowest free handle from 5 up to the 20 of DOS's handle table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "pc/dos_conventions.h"
#include "pc/host/descriptor.h"
#include "pc/host/replacement.h"

namespace pc::host {

// An open file behind a handle. The DOS file pointer of a regular file is kept
// here and given to the descriptor only when a read or write needs it, so that
// setting the pointer (as append positioning does before every byte) costs no
// system call of its own.
struct open_file {
  descriptor fd;
  bool regular = false;
  std::uint64_t position = 0;  // the DOS file pointer
  // Where the descriptor's own offset stands, when that is known.
  std::optional<std::uint64_t> offset = 0;
  // Where the file ended when this handle last saw its end (a seek from the
  // end, or its own write there): a write at that place goes to the end of
  // the file as it is at the write, after anything another program appended.
  std::optional<std::uint64_t> end_seen;
  // After a write at the end, the pointer and the end seen stand where the
  // system put the bytes' end, which is where the descriptor's offset stands:
  // that is asked only when a request needs the number.
  bool position_at_offset = false;
  bool appending = false;  // the descriptor writes at the end (O_APPEND)
  // A character device's input taken so far (it is bounded; a file's is not).
  std::uint64_t device_input = 0;
  // A regular file opened for writing only: the file that replaces it.
  std::unique_ptr<host::replacement> replacement;
};

class handle_table {
 public:
  // The lowest free handle for `file`, or nullopt when DOS's table is full;
  // the file is then closed.
  std::optional<std::uint16_t> add(open_file file);
  // The descriptor behind a file handle, or -1.
  int fd(std::uint16_t handle) const;
  // The open file behind a file handle, or nullptr.
  open_file* file(std::uint16_t handle);
  // Forgets a handle and gives its file over (none for a free handle).
  open_file remove(std::uint16_t handle);

 private:
  static bool file_handle(std::uint16_t h) { return h >= handles::first_file && h < handles::table_size; }

  std::array<open_file, handles::table_size> files_{};
};

}  // namespace pc::host
