// The DOS conventions the Windows host answers with, in one marked place.
//
// None of this is Windows' own: it is what DOS itself does and what the PC of
// this program looks like, the same on every host, so that the same request
// gets the same answer whatever machine runs it. Values that pc/dos.h and
// pc/vectors.h already name are used from there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace pc::win::conventions {

// The PC every host presents: DOS 6.22, the program segment prefix at 0F7Ch
// with the program's code 10h paragraphs above it, 9000h paragraphs given to
// the program at load, and one drive, C, holding the current directory.
inline constexpr dos_version version{6, 22};
inline constexpr std::uint16_t psp_segment = 0x0F7C;
inline constexpr std::uint16_t memory_at_load = 0x9000;
inline constexpr std::uint16_t insufficient_memory = 8;  // DOS error of 4Ah
inline constexpr std::uint8_t drive_c = 2;               // 19h: 0 = A

// The largest file position DOS can name: a file ends below 4 GiB.
inline constexpr std::uint32_t largest_position = 0xFFFFFFFF;

// Device information words (4400h).
// The console: a character device, console input and output, the fast
// output of INT 29h, not at the end of its data.
inline constexpr std::uint16_t console_device = 0x80D3;
// A character device that is not the console (NUL adds its own bit).
inline constexpr std::uint16_t other_device = 0x8000 | device_info::character_device;
// A file on drive C that has not been written.
inline constexpr std::uint16_t disk_file = 0x40 | drive_c;

// A critical error sets the extended error to 13h plus its critical code.
constexpr std::uint16_t extended_error_of_critical(std::uint8_t code) {
  return static_cast<std::uint16_t>(0x13 + code);
}
// AH of a disk critical error: fail, retry and ignore allowed, in the data
// area; bit 0 for a write.
constexpr std::uint8_t disk_error_ah(bool write) { return static_cast<std::uint8_t>(0x3E | (write ? 1 : 0)); }

// DOS folds the case of letters a to z only.
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
inline std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

}  // namespace pc::win::conventions
