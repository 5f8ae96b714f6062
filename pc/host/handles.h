// The host's DOS handles: POSIX file descriptors behind DOS handle numbers.
//
// DOS handles 0 to 4 are the standard devices and stay with the process; files
// get the lowest free handle from 5 up to the 20 of DOS's handle table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pc/dos_conventions.h"
#include "pc/host/descriptor.h"

namespace pc::host {

// An open file behind a handle. The DOS file pointer of a regular file is kept
// here and given to the descriptor only when a read or write needs it, so that
// setting the pointer (as append positioning does before every byte) costs no
// system call of its own.
struct open_file {
  descriptor fd;
  bool regular = false;
  std::uint64_t position = 0;  // the DOS file pointer
  std::uint64_t offset = 0;    // where the descriptor's own offset stands
};

class handle_table {
 public:
  // The lowest free handle for `fd` (its pointer at the start), or nullopt
  // when DOS's table is full; the descriptor is then closed.
  std::optional<std::uint16_t> add(descriptor fd, bool regular);
  // The descriptor behind a file handle, or -1.
  int fd(std::uint16_t handle) const;
  // The open file behind a file handle, or nullptr.
  open_file* file(std::uint16_t handle);
  // Forgets a handle and gives its descriptor over (none for a free handle).
  descriptor remove(std::uint16_t handle);

 private:
  static bool file_handle(std::uint16_t h) { return h >= handles::first_file && h < handles::table_size; }

  std::array<open_file, handles::table_size> files_{};
};

}  // namespace pc::host
