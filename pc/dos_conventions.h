// The conventions of MS-DOS that both machines keep: the numbers of the
// requests, the command tail in the program segment prefix, the standard
// handles, the critical errors and the error codes, the device-information
// words, and how DOS reads a name (letters in either case, components between
// backslashes or slashes).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The INT 21h functions the machine serves, each named as the pc::dos request
// that makes it: AH, or AX where AL chooses a subfunction (4400h, 3300h, 3301h,
// and 0C07h for 0Ch with AL = 07h). The simulated PC records requests by these.
namespace dos_function {
inline constexpr std::uint16_t direct_console_output = 0x06;
inline constexpr std::uint16_t flush_and_read_key = 0x0C07;
inline constexpr std::uint16_t reset_disks = 0x0D;
inline constexpr std::uint16_t current_drive = 0x19;
inline constexpr std::uint16_t set_vector = 0x25;
inline constexpr std::uint16_t get_time = 0x2C;
inline constexpr std::uint16_t get_version = 0x30;
inline constexpr std::uint16_t get_break_checking = 0x3300;
inline constexpr std::uint16_t set_break_checking = 0x3301;
inline constexpr std::uint16_t get_vector = 0x35;
inline constexpr std::uint16_t create = 0x3C;
inline constexpr std::uint16_t open = 0x3D;
inline constexpr std::uint16_t close = 0x3E;
inline constexpr std::uint16_t read = 0x3F;
inline constexpr std::uint16_t write = 0x40;
inline constexpr std::uint16_t seek = 0x42;
inline constexpr std::uint16_t get_device_info = 0x4400;
inline constexpr std::uint16_t current_directory = 0x47;
inline constexpr std::uint16_t resize_memory = 0x4A;
inline constexpr std::uint16_t get_extended_error = 0x59;
}  // namespace dos_function

// The program segment prefix: the 256 bytes (10h paragraphs) that DOS puts
// below a program's code. Its tail area, from offset 80h, holds a length byte,
// at most 126 bytes typed after the program's name, and the 0Dh that ends them.
namespace program_prefix {
inline constexpr std::uint16_t paragraphs = 0x10;
inline constexpr std::size_t tail_area = 128;
inline constexpr std::size_t longest_tail = 126;
using tail_bytes = std::array<std::uint8_t, tail_area>;

// The tail area as DOS fills it from what was typed; a longer tail is cut.
inline void put_tail(tail_bytes& area, std::string_view typed) {
  area.fill(0);
  const std::size_t n = std::min(typed.size(), longest_tail);
  area[0] = static_cast<std::uint8_t>(n);
  std::copy_n(typed.begin(), n, area.begin() + 1);
  area[1 + n] = 0x0D;
}
}  // namespace program_prefix

// The standard devices' handles, which every program starts with: 0 standard
// input, 1 standard output, 2 standard error, 3 AUX, 4 PRN. A file gets the
// lowest free handle above them, up to the 20 entries of the handle table in
// the program segment prefix.
namespace handles {
inline constexpr std::uint16_t standard_input = 0;
inline constexpr std::uint16_t standard_output = 1;
inline constexpr std::uint16_t standard_error = 2;
inline constexpr std::uint16_t first_file = 5;
inline constexpr std::uint16_t table_size = 20;
}  // namespace handles

// Drive numbers count from 0 for A (19h, critical errors, the device-information
// word); 47h counts from 1, 0 standing for the current drive. C is the fixed disk.
inline constexpr std::uint8_t drive_c = 2;

// Critical-error codes, as DOS hands them over in the low byte of DI.
namespace critical_code {
inline constexpr std::uint8_t write_protected = 0x00;
inline constexpr std::uint8_t unknown_unit = 0x01;
inline constexpr std::uint8_t not_ready = 0x02;
inline constexpr std::uint8_t unknown_media = 0x07;
inline constexpr std::uint8_t out_of_paper = 0x09;
inline constexpr std::uint8_t write_fault = 0x0A;
inline constexpr std::uint8_t read_fault = 0x0B;
inline constexpr std::uint8_t general_failure = 0x0C;
}  // namespace critical_code

// AH of a critical error. For a disk error bit 7 is clear, bits 5 to 3 allow
// ignore, retry and fail (all three here), bits 2 and 1 name the area of the
// disk (2 the directory, 3 the data) and bit 0 is set for a write.
namespace critical_ah {
inline constexpr std::uint8_t read_directory = 0x3C;
inline constexpr std::uint8_t write_directory = 0x3D;
inline constexpr std::uint8_t read_data = 0x3E;
inline constexpr std::uint8_t write_data = 0x3F;
// Bit 7 set: a character device (or a damaged allocation table), the same
// three answers allowed.
inline constexpr std::uint8_t character_device = 0xB8;
}  // namespace critical_ah

// DOS error codes (AX after a failed request, and the extended error of 59h).
namespace dos_error {
inline constexpr std::uint16_t invalid_function = 1;
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t too_many_open_files = 4;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t insufficient_memory = 8;
inline constexpr std::uint16_t invalid_access = 12;
inline constexpr std::uint16_t invalid_drive = 15;
// The extended errors of the critical errors follow in the order of their
// codes from here: 13h for code 00h, write-protected.
inline constexpr std::uint16_t write_protected = 0x13;
inline constexpr std::uint16_t sharing_violation = 0x20;
inline constexpr std::uint16_t lock_violation = 0x21;
inline constexpr std::uint16_t cannot_make_directory_entry = 0x52;
inline constexpr std::uint16_t fail_on_int24 = 0x53;

// The extended error that a critical error leaves for 59h.
constexpr std::uint16_t of_critical(std::uint8_t code) { return static_cast<std::uint16_t>(write_protected + code); }
}  // namespace dos_error

// Device information word (function 4400h).
namespace device_info {
// The bits of a character device.
inline constexpr std::uint16_t console_input = 0x0001;
inline constexpr std::uint16_t console_output = 0x0002;
inline constexpr std::uint16_t null_device = 0x0004;
inline constexpr std::uint16_t character_device = 0x0080;

// The words of the devices: bit 15 (from the device's header) and bit 7 mark
// a character device, bit 6 input not at its end, bit 4 the console's fast
// output through INT 29h.
inline constexpr std::uint16_t console = 0x80D3;       // CON: bits 15, 7, 6, 4, 1, 0
inline constexpr std::uint16_t null = 0x8084;          // NUL: bits 15, 7, 2
inline constexpr std::uint16_t auxiliary = 0x80C0;     // AUX, PRN: bits 15, 7, 6
inline constexpr std::uint16_t other_device = 0x8080;  // any other: bits 15, 7

// A file on a disk: its drive (0 = A) in bits 0 to 5, bit 6 while it has not
// been written since it was opened.
constexpr std::uint16_t disk_file(std::uint8_t drive, bool written) {
  return static_cast<std::uint16_t>(drive | (written ? 0 : 0x40));
}
}  // namespace device_info

// Access codes of function 3Dh (sharing bits 0: compatibility mode).
namespace access {
inline constexpr std::uint8_t read = 0;
inline constexpr std::uint8_t write = 1;
inline constexpr std::uint8_t read_write = 2;
}  // namespace access

// Seek methods of function 42h.
namespace seek_from {
inline constexpr std::uint8_t start = 0;
inline constexpr std::uint8_t current = 1;
inline constexpr std::uint8_t end = 2;
}  // namespace seek_from

// File attributes of function 3Ch.
namespace attribute {
inline constexpr std::uint16_t read_only = 0x01;
}  // namespace attribute

// DOS folds letters a to z and A to Z only; every other byte, 80h to FFh
// included, is its own case.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// The components of a path between its separators, empty ones included:
// "A\\B" gives "A", "", "B"; an empty path gives one empty component. The
// components view the given text.
inline std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t to = from;
    while (to < path.size() && !is_path_separator(path[to])) ++to;
    parts.push_back(path.substr(from, to - from));
    if (to == path.size()) return parts;
    from = to + 1;
  }
}

// A DOS path taken apart as DOS reads it: up to its NUL, an optional drive
// ("C:"), an optional separator that starts from the root, then the components.
struct dos_path {
  char drive = 0;  // the drive letter in capitals, 0 when the path names none
  bool from_root = false;
  std::vector<std::string_view> components;
};

inline dos_path split_path(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  dos_path parts;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = ascii_upper(path[0]);
    path.remove_prefix(2);
  }
  parts.from_root = !path.empty() && is_path_separator(path.front());
  if (parts.from_root) path.remove_prefix(1);
  parts.components = path_components(path);
  return parts;
}

}  // namespace pc
