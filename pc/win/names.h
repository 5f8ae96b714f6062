// DOS names and this system's: the current directory as DOS shows it, and
// where a DOS path leads here.
//
// Windows finds names whatever their case by itself, so a DOS path becomes a
// Windows path almost as it stands. Text from Windows (arguments, the
// environment, directory names) reaches the program in UTF-8, as it does on
// Linux, and DOS names go back to Windows from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::win {

std::string utf8(std::wstring_view text);
// Nullopt when `text` is no UTF-8.
std::optional<std::wstring> wide(std::string_view text);

// The current directory of a Windows path (its root, "C:\" or
// "\\server\share\", taken off) as DOS shows it: no leading backslash,
// backslashes between the components, letters a to z raised to capitals.
std::string dos_directory_of(std::wstring_view windows_directory);
// The process's current directory as DOS shows it; nullopt when it has none
// any more.
std::optional<std::string> dos_current_directory();

// Where a DOS path leads on this system.
struct windows_name {
  std::wstring path;        // relative to the current directory when it lies there
  std::uint16_t error = 0;  // 2 or 3 when the path leads nowhere
};
// "C:\USERS\ME\WORK\VORNIK.LOG" (or a name relative to the current directory):
// a directory that is the current one as DOS shows it (`current`) is the real
// current directory; any other is taken from the root of the current one's
// drive. The final name is given in lower case: an existing file is found
// whatever its case, a new one is made in lower case.
windows_name resolve(std::string_view dos_name, const std::optional<std::string>& current);

}  // namespace pc::win
