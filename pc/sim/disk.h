// The simulated disk behind the file requests of pc::sim::dos.
//
// Directories and files live in memory under their full DOS names (drive, colon,
// backslash, components in upper case, 8.3). A test lays out the disk, sets the
// conditions of the drive (full, write-protected, not ready, a full directory, a
// handle table of some size) and arranges faults for single requests; it reads
// the files back afterwards. The handle table is DOS's own: handles 0 to 4 are
// the standard devices, files get the lowest free handle from 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_conventions.h"
#include "pc/vectors.h"

namespace pc::sim {

// A fault for one request: the `nth` request of `function` (47h, 3Dh, 3Ch, 3Fh,
// 40h, 42h, 3Eh, 4400h) from the moment the fault is arranged.
struct fault {
  std::uint16_t function = 0;
  int nth = 1;
  std::uint16_t error = 0;                      // the request fails with this DOS error
  std::uint16_t extended = 0;                   // what 59h reports afterwards (0: as DOS would)
  std::optional<critical_error_info> critical;  // or meets this critical error
  std::optional<std::uint16_t> count;           // or (3Fh, 40h) moves at most this many bytes
};

class disk {
 public:
  disk();

  // --- Layout ---------------------------------------------------------------
  std::uint8_t drive = drive_c;  // the current drive, 0 = A
  void add_drive(char letter);
  void make_directory(std::string_view path);
  // The current directory of its drive, e.g. "C:\WORK" or "\WORK".
  void set_current_directory(std::string_view path);
  // The current directory of a drive (0 = A) as 47h gives it: no drive, no
  // leading backslash; nullopt for a drive the disk does not have.
  std::optional<std::string> current_directory(std::uint8_t drive_number) const;
  void put_file(std::string_view path, std::string_view bytes, bool read_only = false);
  // A file's bytes, or nullopt when there is no such file.
  std::optional<std::string> file(std::string_view path) const;
  // The names in a directory, sorted; subdirectories end with a backslash.
  std::vector<std::string> list(std::string_view directory = "") const;
  // The full DOS name of a path as this disk spells it, or "" for a bad one.
  std::string full_name(std::string_view path) const;

  // --- Conditions ---------------------------------------------------------------
  std::optional<std::size_t> free_bytes;           // room left for data; nullopt: no limit
  bool write_protected = false;                    // writes and creates meet critical error 00h
  bool not_ready = false;                          // every disk access meets critical error 02h
  std::size_t handle_table = handles::table_size;  // DOS's handles, 0 to 4 included
  std::optional<std::size_t> directory_entries;    // entries a directory can hold
  // Another program holds the file: opens and creates fail with 5 and this
  // extended error (20h sharing violation, 21h lock violation).
  void hold(std::string_view path, std::uint16_t extended = dos_error::sharing_violation);
  std::vector<fault> faults;
  void add_fault(fault f) { faults.push_back(std::move(f)); }

  // --- What a test reads back ------------------------------------------------------
  std::size_t files_open() const { return handles_.size(); }
  int resets = 0;  // 0Dh requests

  // --- The requests, for pc::sim::dos ---------------------------------------------
  struct outcome {
    std::uint32_t value = 0;
    std::uint16_t error = 0;
    std::uint16_t extended = 0;  // 0: the error itself
    std::optional<critical_error_info> critical;
  };
  // Counts a request of `function` and gives the fault arranged for it, if any.
  std::optional<fault> take_fault(std::uint16_t function);
  outcome open(std::string_view path, std::uint8_t access);
  outcome create(std::string_view path, std::uint16_t attribute);
  outcome read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
  outcome write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count);
  outcome seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset);
  outcome close(std::uint16_t handle);
  // Device information of a file handle; nullopt when it is not open.
  std::optional<std::uint16_t> device_info(std::uint16_t handle) const;
  bool is_file_handle(std::uint16_t handle) const { return handles_.count(handle) != 0; }

  // The extended error of the last failed request (59h).
  std::uint16_t last_error = 0;

 private:
  struct file_entry {
    std::string bytes;
    bool read_only = false;
    std::uint16_t held = 0;  // extended error for another program's hold
  };
  struct open_handle {
    std::string name;
    std::uint8_t access = 0;
    std::uint32_t position = 0;
    bool written = false;
  };

  static std::string parent_of(const std::string& name);
  critical_error_info drive_error(std::uint8_t ah, std::uint8_t code) const;
  // The disk condition a request meets before it touches anything.
  std::optional<critical_error_info> condition(bool writing, std::uint8_t ah) const;
  std::size_t entries_in(const std::string& directory) const;
  outcome new_handle(const std::string& name, std::uint8_t access);

  std::set<std::string> directories_;
  std::map<std::string, file_entry> files_;
  std::map<char, std::string> current_;  // drive letter -> current directory
  std::map<std::uint16_t, open_handle> handles_;
};

}  // namespace pc::sim
