// How DOS names are found on this system. Drive C is the only drive, and its
// current directory is the process's; names are found whatever their case, and
// a new file gets its name in lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/host/descriptor.h"

namespace pc::host {

// The current directory of the process as DOS shows it: no leading backslash,
// backslashes between the components, letters a to z raised to capitals.
// Nullopt when the process has no current directory any more.
std::optional<std::string> dos_current_directory();

// Where a DOS path leads on this system.
struct resolved_name {
  descriptor directory;  // the directory, open (AT_FDCWD for the current one)
  std::string name;      // the entry found whatever its case, or the new name in lower case
  bool exists = false;
  std::uint16_t error = 0;  // 2, 3 or 4 when the path cannot be followed
};
// Resolves "C:\HOME\USER\WORK\VORNIK.LOG" (or a name relative to the current
// directory): a directory that is the current one as DOS shows it is the real
// current directory; any other is followed component by component, each found
// whatever its case. The final name is looked up whatever its case: of two
// spellings present at once the lower-case one is found, else the first of
// them in byte order. `current` is the current directory as DOS shows it
// (dos_current_directory()).
resolved_name resolve(std::string_view dos_name, const std::optional<std::string>& current);

}  // namespace pc::host
