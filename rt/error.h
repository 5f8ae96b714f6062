// Raising a run-time error.
//
// Every service either completes or raises an error; none returns one. A raised
// error unwinds to the frame of the run, which starts the error stop with the
// location value of the main sequence's call in progress. Nothing else catches it.
#pragma once

#include <cstdint>

namespace rt {

// Run-time error codes: the high byte is the class.
//   00xxh  numbered error xx (1 to 255)
//   9000h  fatal message
//   98xxh  start-up failure
namespace code {
inline constexpr std::uint16_t string_space_corrupt = 0x9000;
inline constexpr std::uint16_t requires_dos_2_10 = 0x9800;
inline constexpr std::uint16_t startup_out_of_memory = 0x9802;
}  // namespace code

// Numbered errors raised by the services.
namespace error {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t division_by_zero = 11;
inline constexpr std::uint16_t type_mismatch = 13;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t string_formula_too_complex = 16;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_record_number = 63;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
}  // namespace error

// The one thing a raised error is: its code, on its way to the error stop.
struct run_error {
  std::uint16_t code;
};

[[noreturn]] inline void raise_error(std::uint16_t code) { throw run_error{code}; }

}  // namespace rt
