// MS-DOS on this operating system: the command line as the tail, the local
// clock, the process's environment and standard streams, POSIX files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/bios.h"
#include "pc/host/errno_table.h"
#include "pc/host/handles.h"
#include "pc/host/links.h"
#include "pc/host/locks.h"
#include "pc/host/names.h"
#include "pc/host/output_stream.h"
#include "pc/hosted_dos.h"

namespace pc::host {

class dos final : public hosted_dos {
 public:
  // `argv` holds the program's name, then the words typed after it; `envp`
  // the environment, as the process got them.
  dos(host::bios& bios, int argc, const char* const* argv, const char* const* envp);

  dos_time get_time() override;
  void direct_console_output(std::uint8_t ch) override;
  std::uint8_t flush_and_read_key() override;

  dos_result<std::uint16_t> open(std::string_view path, std::uint8_t access) override;
  dos_result<std::uint16_t> create(std::string_view path, std::uint16_t attribute) override;
  dos_result<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
  dos_result<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) override;
  dos_result<std::uint32_t> seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) override;
  dos_result<std::uint16_t> close(std::uint16_t handle) override;
  dos_result<std::uint16_t> get_device_info(std::uint16_t handle) override;

  // How many short sleeps an open waits for another run's lock.
  int lock_tries = default_lock_tries;
  // The names of the program's own files. A file opened for writing that is
  // also another of them (the same file under a hard or symbolic link, in the
  // directory of the name opened) is refused, so that writing one never
  // changes the other.
  std::vector<std::string> program_files;

 private:
  // A byte to standard output: onto the screen when it is the terminal,
  // else into the stream (a write to a closed pipe fails quietly).
  void standard_output_byte(std::uint8_t ch);
  // One key press at the terminal on standard input, in raw mode.
  std::uint8_t read_key_press();

  std::optional<std::string> find_current_directory() override;

  using hosted_dos::failed;
  // A request that met a system error: its DOS error, or the critical error
  // entered as DOS would. The handler's answer ignore makes the request count
  // as done with `ignored` as its value (an open cannot be ignored into being).
  dos_result<std::uint16_t> failed(const dos_failure& failure, std::optional<std::uint16_t> ignored);
  // Gives a file opened for `access` its checks, its lock and its handle: a
  // regular file opened for writing only is given a replacement (pc/host/
  // replacement.h). Empty when the file was replaced by another run while
  // this one waited for its lock: the caller opens the name again.
  std::optional<dos_result<std::uint16_t>> adopt_file(resolved_name& where, opened_file file, std::uint8_t access,
                                                      int& tries);
  // Whether `file` is also another of the program's files in `where`.
  bool another_program_file(const resolved_name& where, const struct stat& file) const;

  host::bios& bios_;
  // Standard output is the console when it is a terminal that the display
  // draws on; a terminal with no display to draw (TERM dumb or unset) takes
  // the lines as a stream instead, so that they are still seen.
  bool console_output_ = false;
  output_stream stream_;

  host::handle_table files_;
  // The files whose lock another program still held when the wait ran out:
  // for the rest of the run each is refused at once, so that one run waits
  // for a file once, however many times it asks.
  std::vector<std::pair<dev_t, ino_t>> held_elsewhere_;
};

}  // namespace pc::host
