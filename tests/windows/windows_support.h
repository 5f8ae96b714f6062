// What the tests of the Windows build share: a folder of their own, files, a
// run's file service over Windows' files, and whole runs of vornik.exe with
// its standard handles where a test wants them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/win/dos.h"
#include "rt/files.h"
#include "support.h"

namespace windows_support {

namespace fs = std::filesystem;

// The folder this test program lies in; vornik.exe is built beside it.
inline fs::path program_folder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n < name.size()) return fs::path(std::wstring(name.data(), n)).parent_path();
    name.resize(name.size() * 2);
  }
}

inline fs::path vornik_exe() { return program_folder() / "vornik.exe"; }

// A new folder of its own in the temporary folder, named from `prefix`.
inline fs::path temporary_folder(const std::string& prefix) {
  static unsigned count = 0;
  for (;;) {
    const fs::path p = fs::temp_directory_path() /
                       (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
    if (ec) return {};
  }
}

// The bytes of a file, or nullopt when there is none.
inline std::optional<std::string> bytes(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  return test_support::read_file(p);
}

inline const wchar_t* const no_arguments[] = {L"vornik", nullptr};
inline const wchar_t* const no_environment[] = {nullptr};

// One run's machine and file service over Windows' files, in this process.
struct host_run {
  pc::win::bios bios{INVALID_HANDLE_VALUE, {}};  // headless: the screen plays no part here
  pc::win::dos dos{bios, 1, no_arguments, no_environment};
  rt::text_space space;
  rt::files files{dos, space};
};

// An inheritable handle, for a child's standard handle.
inline HANDLE inheritable(const fs::path& p, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How a child's standard handles are set.
struct standard_handles {
  HANDLE input = INVALID_HANDLE_VALUE;   // INVALID_HANDLE_VALUE: the null device
  HANDLE output = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: the file "out" in the run's folder
  HANDLE error = INVALID_HANDLE_VALUE;   // INVALID_HANDLE_VALUE: the null device
};

// A started child; its exit status once it has ended.
struct child {
  // What wait() gives for a child that had to be ended after a minute.
  static constexpr DWORD stuck = 0xDEADDEAD;

  PROCESS_INFORMATION process{};
  DWORD wait() const {
    if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, stuck);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
  }
  bool running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
  ~child() {
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
  }
};

// Starts vornik.exe in `folder` with `arguments` after its name (as a command
// line would give them), its standard handles as `handles` says; with
// `environment` ("NAME=value" entries) in place of this process's own when given.
inline void start(child& c, const fs::path& folder, const std::wstring& arguments, standard_handles handles = {},
                  const std::optional<std::vector<std::wstring>>& environment = std::nullopt, DWORD flags = 0) {
  const HANDLE null_in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE null_out = inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  const HANDLE out_file = handles.output == INVALID_HANDLE_VALUE
                              ? inheritable(folder / "out", GENERIC_WRITE, CREATE_ALWAYS)
                              : INVALID_HANDLE_VALUE;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input == INVALID_HANDLE_VALUE ? null_in : handles.input;
  startup.hStdOutput = handles.output == INVALID_HANDLE_VALUE ? out_file : handles.output;
  startup.hStdError = handles.error == INVALID_HANDLE_VALUE ? null_out : handles.error;
  std::wstring command = L"\"" + vornik_exe().wstring() + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  std::wstring block;
  if (environment) {
    for (const auto& e : *environment) block += e + L'\0';
    block += L'\0';
  }
  CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                 environment ? block.data() : nullptr, folder.c_str(), &startup, &c.process);
  CloseHandle(null_in);
  CloseHandle(null_out);
  if (out_file != INVALID_HANDLE_VALUE) CloseHandle(out_file);
}

// One whole run to its end: its exit status.
inline DWORD run(const fs::path& folder, const std::wstring& arguments, standard_handles handles = {},
                 const std::optional<std::vector<std::wstring>>& environment = std::nullopt) {
  child c;
  start(c, folder, arguments, handles, environment);
  return c.process.hProcess ? c.wait() : 0xFFFFFFFF;
}

}  // namespace windows_support
