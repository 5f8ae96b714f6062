// The Windows host's DOS handles: Win32 file handles behind DOS handle numbers.
//
// DOS handles 0 to 4 are the standard devices; files get the lowest free handle
// from 5 up to DOS's 20. Each file is opened with a share mode that keeps out
// every other writer (and, while it is being written, every reader), so that
// two runs that overlap in time act as if one ran after the other; another
// program that holds a file keeps a run out the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/dos_conventions.h"
#include "pc/win/replacement.h"
#include "pc/win/unique_handle.h"

namespace pc::win {

// An open file behind a handle. The DOS file pointer of a disk file is kept
// here and given with each read and write, so that setting it (as append
// positioning does before every byte) costs no system call of its own.
struct open_file {
  unique_handle handle;
  bool regular = false;        // a disk file, with a position; else a device or a pipe
  bool writable = false;       // opened for writing
  std::wstring path;           // the name it was opened by
  std::uint64_t position = 0;  // the DOS file pointer
  // Once the file has been cut to nothing, the new file that takes its place
  // at the close.
  std::optional<replacement> replaced_by;

  // The file that reads and writes reach.
  HANDLE data() const { return replaced_by ? replaced_by->handle.get() : handle.get(); }
};

class handle_table {
 public:
  // The lowest free handle for `file`, or nullopt when DOS's table is full.
  std::optional<std::uint16_t> add(open_file&& file);
  // The open file behind a file handle, or nullptr.
  open_file* file(std::uint16_t handle);
  // Takes a file handle's file out of the table.
  std::optional<open_file> remove(std::uint16_t handle);

  // How many short sleeps an open waits for a file that another run or
  // program holds.
  int share_tries = 500;
  // Files found held past the whole wait: a run waits for a file once, and
  // from then on it counts as held.
  std::vector<std::wstring> held;

 private:
  std::array<std::optional<open_file>, handles::table_size> files_{};
};

}  // namespace pc::win
