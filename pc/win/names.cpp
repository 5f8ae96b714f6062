#include "pc/win/names.h"

#include <windows.h>

#include <vector>

#include "pc/dos.h"
#include "pc/win/dos_conventions.h"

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
  skip_component();               // the drive, or the server
  if (network) skip_component();  // the share
  return at;
}

std::optional<std::wstring> current_windows_directory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find_first_of("\\/", from);
    if (to == std::string_view::npos) to = path.size();
    parts.push_back(path.substr(from, to - from));
    from = to + 1;
  }
  return parts;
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
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string dos_directory_of(std::wstring_view windows_directory) {
  std::wstring_view rest = windows_directory.substr(root_length(windows_directory));
  while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
  return conventions::upper_text(utf8(rest));
}

std::optional<std::string> dos_current_directory() {
  const auto current = current_windows_directory();
  if (!current) return std::nullopt;
  return dos_directory_of(*current);
}

windows_name resolve(std::string_view dos_path, const std::optional<std::string>& current) {
  // DOS reads a name up to its NUL.
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (conventions::upper(dos_path[0]) != 'C') return {.error = dos_error::path_not_found};
    dos_path.remove_prefix(2);
  }
  const bool from_root = !dos_path.empty() && (dos_path.front() == '\\' || dos_path.front() == '/');
  if (from_root) dos_path.remove_prefix(1);
  std::vector<std::string_view> parts = split(dos_path);
  std::string final_name(parts.back());
  parts.pop_back();
  if (final_name.empty() || final_name == "." || final_name == "..") return {.error = dos_error::file_not_found};
  for (char& c : final_name) c = conventions::lower(c);

  std::string path;
  if (from_root) {
    // The directory the run-time built from 47h is the current one.
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\\" : "") + conventions::upper_text(parts[i]);
    if (current && *current == joined) {
      parts.clear();
    } else {
      const auto directory = current_windows_directory();
      if (!directory) return {.error = dos_error::path_not_found};
      path = utf8(std::wstring_view(*directory).substr(0, root_length(*directory)));
    }
  }
  for (const std::string_view part : parts) {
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
