// MS-DOS on Windows: the command line as the tail, the local clock, the
// process's environment and standard handles, Win32 files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/dos.h"
#include "pc/win/console.h"
#include "pc/win/handles.h"
#include "pc/win/win32_errors.h"

namespace pc::win {

class dos final : public pc::dos {
 public:
  // `argv` and `envp` as wmain is given them: the program's name, then the
  // words typed after it; "NAME=value" entries, ended by a null pointer.
  dos(win::bios& bios, int argc, const wchar_t* const* argv, const wchar_t* const* envp);

  const std::uint8_t* program_segment_prefix_tail() override { return psp_.data(); }
  std::uint16_t code_segment() override;
  std::string_view environment() override { return environment_; }
  dos_version get_version() override;
  dos_time get_time() override;
  void direct_console_output(std::uint8_t ch) override;
  std::uint8_t flush_and_read_key() override;
  bool get_break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  vector get_vector(std::uint8_t number) override { return vectors_.get(number); }
  void set_vector(std::uint8_t number, vector v) override { vectors_.set(number, v); }
  dos_result<std::uint16_t> resize_memory(std::uint16_t paragraphs) override;
  std::uint16_t memory_paragraphs() override;

  std::uint8_t current_drive() override;
  dos_result<std::string> current_directory(std::uint8_t drive) override;
  dos_result<std::uint16_t> open(std::string_view path, std::uint8_t access) override;
  dos_result<std::uint16_t> create(std::string_view path, std::uint16_t attribute) override;
  dos_result<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) override;
  dos_result<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) override;
  dos_result<std::uint32_t> seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) override;
  dos_result<std::uint16_t> close(std::uint16_t handle) override;
  dos_result<std::uint16_t> get_device_info(std::uint16_t handle) override;
  extended_error get_extended_error() override;
  void reset_disks() override;

  // The DOS handles of the files open (and how long an open waits for a file
  // that someone else holds).
  win::handle_table& file_handles() { return files_; }

 private:
  // A byte to standard output: onto the screen when it is the console, else
  // to the standard output handle (a write to a closed pipe fails quietly).
  void standard_output_byte(std::uint8_t ch);
  const std::optional<std::string>& dos_directory();
  // Open and create share one road: open the file, see what it is, give it a handle.
  dos_result<std::uint16_t> open_named(const std::wstring& path, std::uint8_t access, DWORD disposition,
                                       DWORD attributes, request_kind kind);
  // A request's failure in DOS's terms; a critical error enters the handler
  // behind vector 24h. `ignored` is the request's result should it answer ignore.
  template <class T>
  dos_result<T> failure(unsigned long win32_error, request_kind kind, dos_result<T> ignored);

  win::bios& bios_;
  bool console_output_ = false;
  program_prefix::tail_bytes psp_{};
  std::string environment_;
  vector_table vectors_;
  bool break_checking_ = false;
  std::uint16_t memory_paragraphs_ = 0x9000;
  std::optional<std::optional<std::string>> dos_directory_;
  win::handle_table files_;
};

}  // namespace pc::win
