// MS-DOS on Windows: the command line as the tail, the local clock, the
// process's environment and standard handles, Win32 files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/hosted_dos.h"
#include "pc/win/console.h"
#include "pc/win/handles.h"
#include "pc/win/win32_errors.h"

namespace pc::win {

class dos final : public hosted_dos {
 public:
  // `argv` and `envp` as wmain is given them: the program's name, then the
  // words typed after it; "NAME=value" entries, ended by a null pointer.
  dos(win::bios& bios, int argc, const wchar_t* const* argv, const wchar_t* const* envp);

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

  // The DOS handles of the files open (and how long an open waits for a file
  // that someone else holds).
  win::handle_table& file_handles() { return files_; }

 private:
  // Bytes to standard output: onto the screen when it is the console, else
  // to the standard output handle in one write (a write to a closed pipe
  // fails quietly).
  void standard_output(std::string_view bytes);
  std::optional<std::string> find_current_directory() override;
  // Open and create share one road: open the file, see what it is, give it a handle.
  dos_result<std::uint16_t> open_named(const std::wstring& path, std::uint8_t access, DWORD disposition,
                                       DWORD attributes, request_kind kind);
  // A request's failure in DOS's terms; a critical error enters the handler
  // behind vector 24h. `ignored` is the request's result should it answer ignore.
  template <class T>
  dos_result<T> failure(unsigned long win32_error, request_kind kind, dos_result<T> ignored);

  win::bios& bios_;
  bool console_output_ = false;
  win::handle_table files_;
};

}  // namespace pc::win
