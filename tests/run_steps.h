// What the tests of the run-time's services share: the error a step stops
// the run with, a file written line by line, and, on a real disk, the appends
// after each kind of end a log can have and the entries that many
// overlapping runs append to one log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rt/error.h"
#include "rt/files.h"
#include "support.h"

namespace test_support {

// The error a step raises, 0 when it completes.
template <class Step>
std::uint16_t error_of(const Step& step) {
  try {
    step();
  } catch (const rt::run_error& e) {
    return e.code;
  }
  return 0;
}

// Writes `lines` through file 1 opened in `mode`, then closes it.
inline void write_file(rt::files& files, std::string_view name, std::int16_t mode,
                       const std::vector<std::string>& lines) {
  files.open(name, 1, -1, mode);
  for (const auto& line : lines) {
    files.select_output(1);
    files.write_line(line);
  }
  files.close({1});
}

// Appends the line "X" to vornik.log in the current directory after each
// kind of end a log has on a disk: none at all, an end-of-file byte after
// the last line, one far before the end, and more of them than an append
// takes away. `bytes` reads a file back.
template <class Bytes>
void expect_appends_on_a_disk(rt::files& files, const Bytes& bytes) {
  std::string early_1a(300, 'a');
  early_1a[100] = '\x1A';
  const std::string eleven = "abc\r\n" + std::string(11, '\x1A');
  const struct {
    const char* what;
    std::optional<std::string> before;  // nullopt: no log yet
    std::string after;
  } rows[] = {
      {"missing file", std::nullopt, "X\r\n"},
      {"ends CR LF 1Ah", "abc\r\n\x1A", "abc\r\nX\r\n"},
      {"1Ah at 100 of 300", early_1a, early_1a + "X\r\n"},
      {"eleven 1Ah", eleven, "abc\r\nX\r\n" + std::string(8, '\x1A')},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove("vornik.log");
    if (r.before) put("vornik.log", *r.before);
    write_file(files, "vornik.log", rt::file_mode::append, {"X"});
    EXPECT_EQ(bytes("vornik.log"), r.after);
  }
}

// The entry that run `i` of many overlapping ones appends to the log: longer
// than the file buffer, so that one entry takes two writes.
inline std::string overlapping_entry(int i) {
  return "entry " + std::to_string(i) + " " + std::string(600, static_cast<char>('a' + i % 26));
}

// The log that `runs` overlapping runs appended to holds each one's entry
// once and whole, and nothing torn.
inline void expect_every_entry_once_and_whole(const std::string& log, int runs) {
  std::set<int> seen;
  std::size_t from = 0;
  while (from < log.size()) {
    const std::size_t end = log.find("\r\n", from);
    ASSERT_NE(end, std::string::npos) << "a torn last line";
    std::istringstream line(log.substr(from, end - from));
    std::string word, fill;
    int n = -1;
    line >> word >> n >> fill;
    EXPECT_EQ(word, "entry");
    EXPECT_EQ(fill, std::string(600, static_cast<char>('a' + n % 26)));
    EXPECT_TRUE(seen.insert(n).second) << "entry " << n << " twice";
    from = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(runs));
}

}  // namespace test_support
