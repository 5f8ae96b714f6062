// A simulated MS-DOS for tests: settable clock, command tail, version, memory,
// environment, vector table, key queue, standard streams and an in-memory disk,
// with a record of every request made, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/sim/disk.h"

namespace pc::sim {

// One DOS request as the record keeps it: the function (a dos_function number),
// its main arguments and its outcome.
struct request {
  std::uint16_t function = 0;
  std::uint16_t handle = 0;              // or drive, vector number, character
  std::uint32_t argument = 0;            // count, offset, access, attribute, method
  std::string path;                      // open and create
  std::uint16_t error = 0;               // 0: success
  std::uint32_t result = 0;              // count done, handle made, new position
  std::uint8_t method = 0;               // seek: the method (the offset is the argument)
  std::optional<std::uint8_t> critical;  // the critical error (DI) the request met
};

class dos final : public pc::dos {
 public:
  explicit dos(pc::bios& bios);

  // --- What a test sets up --------------------------------------------------
  void set_command_tail(std::string_view typed);  // stored as DOS would: bytes then 0Dh
  // DOS 6.22 at 12:34:56.00 unless a test says otherwise.
  dos_version version{6, 22};
  dos_time time{12, 34, 56, 0};
  std::string environment_block;  // "NAME=value\0...\0"
  void set_environment(std::initializer_list<std::string_view> entries);
  // Paragraphs DOS gave at load: by default all of 640 KB (A000h paragraphs),
  // more than any real PC leaves a program.
  std::uint16_t memory_block = 0xA000;
  // Any segment will do; reports then show the code's, 1244h.
  std::uint16_t psp_segment = 0x1234;
  bool break_checking = false;
  std::deque<std::uint8_t> typed_ahead;  // keys already waiting
  std::deque<std::uint8_t> keys;         // keys pressed once the program waits
  // Device information of handles 0 and 1 (4400h): the console by default.
  std::uint16_t stdin_info = device_info::console;
  std::uint16_t stdout_info = device_info::console;
  // Called before every request is carried out: a test raises faults from here.
  std::function<void(const request&)> before_request;

  // --- What a test reads back ------------------------------------------------
  std::string standard_output;  // bytes to a redirected standard output (40h, 06h)
  std::vector<request> requests;
  int keys_read = 0;
  pc::vector_table vectors;  // starts with a distinct address in every entry
  sim::disk disk;

  // --- The requests -----------------------------------------------------------
  const std::uint8_t* program_segment_prefix_tail() override { return psp_.data(); }
  std::uint16_t code_segment() override { return static_cast<std::uint16_t>(psp_segment + program_prefix::paragraphs); }
  std::string_view environment() override { return environment_block; }
  dos_version get_version() override;
  dos_time get_time() override;
  void direct_console_output(std::uint8_t ch) override;
  std::uint8_t flush_and_read_key() override;
  bool get_break_checking() override;
  void set_break_checking(bool on) override;
  vector get_vector(std::uint8_t number) override;
  void set_vector(std::uint8_t number, vector v) override;
  dos_result<std::uint16_t> resize_memory(std::uint16_t paragraphs) override;
  std::uint16_t memory_paragraphs() override { return memory_block; }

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

  // Requests of a given function in the record.
  std::vector<request> requests_of(std::uint16_t function) const;

 private:
  // Records a request and lets the test's hook see it first; returns its index.
  std::size_t record(request r);
  // A byte to standard output: the screen through the BIOS teletype when
  // standard output is the console, the captured stream otherwise.
  void standard_output_byte(std::uint8_t ch);

  pc::bios& bios_;
  program_prefix::tail_bytes psp_{};
};

}  // namespace pc::sim
