// The MS-DOS services the run-time asks for, one method per request.
//
// A request either succeeds with a value or fails with a DOS error code (see
// pc/dos_conventions.h for the codes and the function numbers), as the real
// INT 21h services do (carry flag set, AX holding the code). Counts go in and
// come back out: a full disk is a short count, not an error. A critical error
// (drive not ready, write-protected disk, device fault) enters the code behind
// vector 24h first, as DOS does; its answer decides what the request does (see
// pc/vectors.h), and the run-time's own handler there never returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos_conventions.h"
#include "pc/vectors.h"

namespace pc {

template <class T>
struct dos_result {
  T value{};
  std::uint16_t error = 0;  // 0: success
  bool ok() const { return error == 0; }
};

struct dos_version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

struct dos_time {
  std::uint8_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t hundredths = 0;
};

struct extended_error {
  std::uint16_t code = 0;
  std::uint8_t error_class = 0;
  std::uint8_t action = 0;
  std::uint8_t locus = 0;
};

class dos {
 public:
  virtual ~dos() = default;

  // Program segment prefix: the 128 bytes from offset 80h (length byte, then the tail).
  virtual const std::uint8_t* program_segment_prefix_tail() = 0;
  // The paragraph at which the program's code lies (PSP segment + 10h).
  virtual std::uint16_t code_segment() = 0;
  // The environment block: entries "NAME=value", each ended by 00h, the block by 00h.
  virtual std::string_view environment() = 0;

  virtual dos_version get_version() = 0;                       // 30h
  virtual dos_time get_time() = 0;                             // 2Ch
  virtual void direct_console_output(std::uint8_t ch) = 0;     // 06h, DL = ch
  virtual std::uint8_t flush_and_read_key() = 0;               // 0Ch, AL = 07h
  virtual bool get_break_checking() = 0;                       // 3300h
  virtual void set_break_checking(bool on) = 0;                // 3301h
  virtual vector get_vector(std::uint8_t number) = 0;          // 35h
  virtual void set_vector(std::uint8_t number, vector v) = 0;  // 25h
  // 4Ah on the program's own block: asks for `paragraphs`; on failure the
  // value is the largest block DOS could give.
  virtual dos_result<std::uint16_t> resize_memory(std::uint16_t paragraphs) = 0;
  // Paragraphs DOS gave the program at load (the size of its memory block).
  virtual std::uint16_t memory_paragraphs() = 0;

  virtual std::uint8_t current_drive() = 0;                                   // 19h, 0 = A
  virtual dos_result<std::string> current_directory(std::uint8_t drive) = 0;  // 47h, 1 = A; no leading backslash
  virtual dos_result<std::uint16_t> open(std::string_view path, std::uint8_t access) = 0;                       // 3Dh
  virtual dos_result<std::uint16_t> create(std::string_view path, std::uint16_t attribute) = 0;                 // 3Ch
  virtual dos_result<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) = 0;  // 3Fh
  virtual dos_result<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* buffer,
                                          std::uint16_t count) = 0;                                            // 40h
  virtual dos_result<std::uint32_t> seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) = 0;  // 42h
  virtual dos_result<std::uint16_t> close(std::uint16_t handle) = 0;                                           // 3Eh
  virtual dos_result<std::uint16_t> get_device_info(std::uint16_t handle) = 0;                                 // 4400h
  virtual extended_error get_extended_error() = 0;  // 59h, BX = 0
  virtual void reset_disks() = 0;                   // 0Dh
};

}  // namespace pc
