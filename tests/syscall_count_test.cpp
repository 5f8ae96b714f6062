// What the built program asks of the kernel, traced with strace: the file
// buffer reaches the disk once at the close, a time-in reaches a new file that
// takes the old one's place, the time-in file is read in one request,
// appending to the log reads only its last 128 bytes, and a redirected stream
// gets one write per line. Counts, never times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

#ifndef VORNIK_BINARY
#error "VORNIK_BINARY names the program under test"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One traced call on a descriptor, as strace -y shows it:
// name(fd</path>, arguments) = result
struct call {
  std::string name;
  std::string path;
  std::string args;
  long long result;
};

std::vector<call> read_trace(const fs::path& file) {
  static const std::regex line(R"(^(?:\d+ +)?(\w+)\(\d+<([^>]*)>(?:, *(.*))?\) += (-?\d+).*$)");
  std::vector<call> calls;
  std::ifstream in(file);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (std::regex_match(text, m, line)) calls.push_back({m[1], m[2], m[3], std::stoll(m[4])});
  }
  return calls;
}

bool is_write(const call& c) { return c.name == "write" || c.name == "pwrite64"; }
bool is_read(const call& c) { return c.name == "read" || c.name == "pread64"; }

// The last number among a call's arguments: the count of read and write.
long long last_argument(const call& c) {
  const auto comma = c.args.rfind(',');
  return std::stoll(c.args.substr(comma == std::string::npos ? 0 : comma + 1));
}

class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("strace -qq -o /dev/null /bin/true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace is missing or cannot trace here";
    dir_ = test_support::temporary_directory("vornik-syscalls");
    dir_ = fs::canonical(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The program with its standard output to the file `out`, no terminal,
  // traced; gives the calls made on descriptors that name a file of dir_.
  std::vector<call> traced(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && env -u TERM strace -f -qq -y -s 0 -o trace " +
                                VORNIK_BINARY + " " + args + " > out < /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::vector<call> ours;
    for (auto& c : read_trace(dir_ / "trace"))
      if (fs::path(c.path).parent_path() == dir_) ours.push_back(c);
    return ours;
  }

  std::vector<call> on(const std::vector<call>& calls, const std::string& name) {
    std::vector<call> picked;
    for (const auto& c : calls)
      if (fs::path(c.path).filename() == name) picked.push_back(c);
    return picked;
  }

  // Each write to the stream is one whole line, in order, and nothing else
  // writes there.
  void expect_one_write_per_line(const std::vector<call>& calls) {
    const std::string stream = test_support::read_file(dir_ / "out");
    ASSERT_FALSE(stream.empty());
    std::vector<long long> lines;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t end = stream.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "the stream ends with a line end";
      lines.push_back(static_cast<long long>(end + 1 - at));
      at = end + 1;
    }
    std::vector<long long> writes;
    for (const auto& c : on(calls, "out"))
      if (is_write(c)) writes.push_back(last_argument(c));
    EXPECT_EQ(writes, lines);
  }

  fs::path dir_;
};

TEST_F(SystemCalls, TimeInWritesItsNewFileOnceThenPutsItInPlace) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 1430\r\n23:50:00\r\n";
  const auto calls = traced("/i");
  expect_one_write_per_line(calls);

  // The earlier time-in is never written: its bytes stay until the new file,
  // written whole, takes its name.
  for (const auto& c : on(calls, "vornikin.dat"))
    EXPECT_FALSE(is_write(c) || c.name == "ftruncate") << c.name << "(" << c.args << ") on the earlier time-in";
  const auto size = static_cast<long long>(fs::file_size(dir_ / "vornikin.dat"));
  int cuts = 0, writes = 0, reads = 0, syncs = 0;
  for (const auto& c : on(calls, ".vornikin.dat.new")) {
    if (c.name == "ftruncate") {
      ++cuts;
      EXPECT_EQ(writes, 0) << "the file is cut before its data is written";
      EXPECT_EQ(last_argument(c), 0);
    } else if (is_write(c) && last_argument(c) == 0) {
      ++cuts;
      EXPECT_EQ(writes, 0);
    } else if (is_write(c)) {
      ++writes;
      EXPECT_EQ(c.result, size);
    } else if (is_read(c)) {
      ++reads;
    } else if (c.name == "fdatasync" || c.name == "fsync") {
      ++syncs;
      EXPECT_EQ(writes, 1) << "the data is synced once it is all written";
    }
  }
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(syncs, 1);
  // One rename puts it in place, after its data reached the disk.
  const std::string trace = test_support::read_file(dir_ / "trace");
  static const std::regex rename(R"(renameat2?\([^,]*, "\.vornikin\.dat\.new", [^,]*, "vornikin\.dat"[^)]*\) += 0)");
  const auto renames = std::distance(std::sregex_iterator(trace.begin(), trace.end(), rename), std::sregex_iterator());
  EXPECT_EQ(renames, 1);
  EXPECT_LT(trace.find("fdatasync("), trace.find("renameat")) << "the new file is synced before its rename";
  EXPECT_FALSE(fs::exists(dir_ / ".vornikin.dat.new"));
}

TEST_F(SystemCalls, TimeOutReadsOnceAndAppendsFromTheLastBytes) {
  traced("/i");
  {
    // A log long enough that reading more than its tail would show.
    std::ofstream log(dir_ / "vornik.log", std::ios::binary);
    for (int i = 0; i < 1000; ++i) log << "In > 12:34:56  Out > 13:05:10  Elapsed (min.) >  30.2334\r\n";
  }
  const auto before = static_cast<long long>(fs::file_size(dir_ / "vornik.log"));
  const auto time_in_before = fs::file_size(dir_ / "vornikin.dat");

  const auto calls = traced("/o");
  expect_one_write_per_line(calls);

  int time_in_reads = 0, time_in_writes = 0;
  for (const auto& c : on(calls, "vornikin.dat")) {
    if (is_read(c)) ++time_in_reads;
    if (is_write(c) || c.name == "ftruncate") ++time_in_writes;
  }
  EXPECT_EQ(time_in_reads, 1);
  EXPECT_EQ(time_in_writes, 0);
  EXPECT_EQ(fs::file_size(dir_ / "vornikin.dat"), time_in_before);

  const auto after = static_cast<long long>(fs::file_size(dir_ / "vornik.log"));
  long long position = 0, bytes_read = 0;
  int writes = 0;
  for (const auto& c : on(calls, "vornik.log")) {
    if (c.name == "lseek") {
      position = c.result;
    } else if (c.name == "pread64") {
      const long long at = last_argument(c);
      EXPECT_GE(at, std::max(before - 128, 0LL)) << "pread64(" << c.args << ")";
      bytes_read += std::max(c.result, 0LL);
    } else if (c.name == "read") {
      EXPECT_GE(position, std::max(before - 128, 0LL)) << "read at " << position;
      bytes_read += std::max(c.result, 0LL);
      position += std::max(c.result, 0LL);
    } else if (is_write(c)) {
      ++writes;
      EXPECT_EQ(c.result, after - before);
      if (c.name == "write") position += std::max(c.result, 0LL);
    } else if (c.name == "ftruncate") {
      ADD_FAILURE() << "the log is never shortened";
    }
  }
  EXPECT_EQ(writes, 1);
  EXPECT_LE(bytes_read, 128);
  EXPECT_GT(after, before);
}

// What standard input and output are, the run asks of the system once each,
// and only as far as the answer needs: a file, a pipe or the null device is
// never asked whether it is a terminal, and the null device is known without
// a look at /dev/null; a terminal is asked once whether it is one.
TEST_F(SystemCalls, EachStandardStreamIsAskedWhatItIsOnce) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string terminal_name = ptsname(terminal);
  std::ofstream(dir_ / "input.txt", std::ios::binary) << "x\r\n";

  // The traced run stands between `before` and `after`.
  struct stream_case {
    const char* what;
    std::string before;
    std::string after;
    bool output_terminal;
  } cases[] = {
      {"the null device in and out", "", " < /dev/null > /dev/null", false},
      {"files in and out", "", " < input.txt > out", false},
      {"pipes in and out", "cat input.txt | ", " | cat > out", false},
      {"a terminal out", "", " < /dev/null > " + terminal_name, true},
  };
  static const std::regex on_stream(R"(^(?:\d+ +)?(\w+)\(([01])<[^>]*>, *([^,)]*))");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command = "cd '" + dir_.string() + "' && " + c.before + "env -u TERM strace -f -qq -y -o trace " +
                                VORNIK_BINARY + " /i" + c.after;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int status_questions[2] = {0, 0};
    int terminal_questions[2] = {0, 0};
    int null_device_looks = 0;
    std::ifstream in(dir_ / "trace");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"/dev/null\"") != std::string::npos) ++null_device_looks;
      if (!std::regex_search(line, m, on_stream)) continue;
      const int fd = std::stoi(m[2]);
      if (m[1] == "fstat" || (m[1].str().find("stat") != std::string::npos && m[3] == "\"\"")) ++status_questions[fd];
      if (m[1] == "ioctl" && m[3] == "TCGETS") ++terminal_questions[fd];
    }
    EXPECT_EQ(status_questions[0], 1);
    EXPECT_EQ(status_questions[1], 1);
    EXPECT_EQ(terminal_questions[0], 0);
    EXPECT_EQ(terminal_questions[1], c.output_terminal ? 1 : 0);
    EXPECT_EQ(null_device_looks, 0);
  }
  ::close(terminal);
}

TEST_F(SystemCalls, TimeOutWithAnEmptyLogWritesOnce) {
  traced("/i");
  const auto calls = traced("/o");
  int writes = 0;
  for (const auto& c : on(calls, "vornik.log"))
    if (is_write(c)) {
      ++writes;
      EXPECT_EQ(c.result, static_cast<long long>(fs::file_size(dir_ / "vornik.log")));
    }
  EXPECT_EQ(writes, 1);
}

}  // namespace
