// What the tests share: the banner's exact bytes, files, directories and
// commands of the host, and the name of a table row as a test name.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// The five banner lines as a redirected stream holds them. Written out here,
// not taken from the program's own constants, so that a change to the banner
// shows as a failing test.
inline const std::string banner =
    "\r\nVornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software\r\n\r\n"
    "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls\r\n\r\n";

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The names in a directory, in byte order.
inline std::vector<std::string> names(const fs::path& directory) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(directory)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The POSIX shell and /tmp: for the tests of the Linux host and program.
#ifndef _WIN32
// What a shell command writes to its standard output.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// libfaketime keeps a shared memory object and a semaphore under /dev/shm,
// named by the number of the process it is preloaded into, and ends a process
// (status 1, before main) whose number already has one. A process killed with
// the clock preloaded leaves its pair behind, and a later run that happens to
// get the same number would fail before it starts: the pairs of processes that
// are gone are removed.
inline void remove_stale_fake_clock_entries() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    std::string number;
    for (const std::string prefix : {"faketime_shm_", "sem.faketime_sem_"})
      if (name.rfind(prefix, 0) == 0) number = name.substr(prefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!fs::exists("/proc/" + number, ec)) fs::remove(entry.path(), ec);
  }
}

inline bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A new directory of its own under /tmp, named from `prefix`.
inline fs::path temporary_directory(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}
#endif

// A table row's description as a parameterised test's name.
struct described {
  template <class Info>
  std::string operator()(const Info& test) const {
    std::string name = test.param.what;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  }
};

}  // namespace test_support
