/*
 * Turns DOS path names into Windows paths, and the Windows current directory into its DOS
 * spelling. dos_directory_of cuts off the root that root_length measures and raises the rest to
 * capitals. resolve compares the directory of a rooted DOS name with such a string, passed in as
 * `current`, to choose between a relative path and one from the current directory's root. Paths
 * are put together in UTF-8 and become UTF-16 as the last step.
 */
#include "pc/win/names.h"

#include <windows.h>

#include <vector>

#include "pc/dos.h"

namespace pc::win {

namespace {

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of a path's root: "C:\" for a drive, "\\server\share\" for a
// network share, either of them behind a "\\?\" (or "\\.\") prefix.
std::size_t root_length(std::wstring_view path) {
  std::size_t at = 0;
  const auto skip_component = [&] {
    while (at < path.size() && !separator(path[at])) ++at;
    if (at < path.size()) ++at;
  };
  bool network = false;
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      separator(path[3])) {
    at = 4;
    if (path.substr(at, 4) == L"UNC\\") {
      at += 4;
      network = true;
    }
  } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    at = 2;
    network = true;
  }
  // Each skip also passes the separator behind the component: "C:\WORK" gives 3, while
  // "\\server\share\work" gives 9 after the server and 15 after the share.
  skip_component();               // the drive, or the server
  if (network) skip_component();  // the share
  return at;
}

std::optional<std::wstring> current_windows_directory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    // On success the count leaves out the terminating null, so it is below the buffer size;
    // otherwise it is the size needed, and the loop asks again because the directory may have
    // changed meanwhile.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

}  // namespace

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::wstring> wide(std::string_view text) {
  // The conversion call answers 0 for empty input as well, which the test below would take for
  // invalid text.
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string dos_directory_of(std::wstring_view windows_directory) {
  // "C:\Work\Logs" comes out as "WORK\LOGS", and a bare root as the empty string.
  std::wstring_view rest = windows_directory.substr(root_length(windows_directory));
  while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
  return ascii_upper(utf8(rest));
}

std::optional<std::string> dos_current_directory() {
  const auto current = current_windows_directory();
  if (!current) return std::nullopt;
  return dos_directory_of(*current);
}

windows_name resolve(std::string_view dos_name, const std::optional<std::string>& current) {
  dos_path split = split_path(dos_name);
  if (split.drive != 0 && split.drive != 'C') return {.error = dos_error::path_not_found};
  std::vector<std::string_view>& parts = split.components;
  const std::string final_name = ascii_lower(parts.back());
  parts.pop_back();
  if (final_name.empty() || final_name == "." || final_name == "..") return {.error = dos_error::file_not_found};

  std::string path;
  if (split.from_root) {
    // The directory the run-time built from 47h is the current one.
    std::string joined;
    // Joined in the form dos_directory_of gives, capitals with no leading backslash, so that plain
    // equality with `current` works.
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\\" : "") + ascii_upper(parts[i]);
    if (current && *current == joined) {
      parts.clear();
    } else {
      const auto directory = current_windows_directory();
      if (!directory) return {.error = dos_error::path_not_found};
      // The root is taken in its Windows form, so a network share or a prefixed path keeps its
      // whole root.
      path = utf8(std::wstring_view(*directory).substr(0, root_length(*directory)));
    }
  }
  for (const std::string_view part : parts) {
    // A ".." is not dropped here; it stays in the path for Windows to follow.
    if (part.empty() || part == ".") continue;
    path.append(part);
    path.push_back('\\');
  }
  path += final_name;
  const auto windows = wide(path);
  if (!windows) return {.error = dos_error::path_not_found};
  return {.path = *windows};
}

}  // namespace pc::win
