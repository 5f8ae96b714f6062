// The built program itself, in a temporary directory: real files, real
// redirection, the clock set with a preloaded fake clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support.h"

#ifndef VORNIK_BINARY
#error "VORNIK_BINARY names the program under test"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test_support::banner;
using test_support::read_file;

// The preloaded fake clock, or an empty path when it is not installed.
fs::path fake_clock() {
  std::error_code ec;
  for (const auto& arch : fs::directory_iterator("/usr/lib", ec)) {
    const fs::path library = arch.path() / "faketime" / "libfaketime.so.1";
    if (fs::exists(library, ec)) return library;
  }
  return {};
}

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test_support::temporary_directory("vornik-binary"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a shell command in the directory, standard input from /dev/null;
  // gives the exit status.
  int sh(const std::string& command) {
    const std::string full = "cd '" + dir_.string() + "' && " + command + " < /dev/null";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The program at a set local time, standard output to the file `out`.
  int vornik_at(const std::string& time, const std::string& args) {
    // A frozen clock: the run reads exactly this second, however loaded the machine.
    // The library is preloaded directly: the faketime wrapper keeps a named
    // semaphore per process, which a stale one of the same number can block.
    return sh("TZ=UTC LD_PRELOAD=" + fake_clock().string() + " FAKETIME='2026-12-20 " + time + "' " + VORNIK_BINARY +
              " " + args + " > out");
  }

  fs::path dir_;
};

TEST_F(Binary, TimeInThenTimeOut) {
  if (fake_clock().empty()) GTEST_SKIP() << "libfaketime is not installed";
  ASSERT_EQ(vornik_at("12:34:56", "/i"), 0);
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), " 754.9333\r\n12:34:56\r\n");
  EXPECT_EQ(read_file(dir_ / "out"), banner);
  EXPECT_FALSE(fs::exists(dir_ / "vornik.log"));

  ASSERT_EQ(vornik_at("13:05:10", "/O"), 0);
  const std::string entry = "In > 12:34:56  Out > 13:05:10  Elapsed (min.) >  30.2334\r\n";
  EXPECT_EQ(read_file(dir_ / "vornik.log"), entry);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\n" + entry);
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), " 754.9333\r\n12:34:56\r\n");

  // A second time-out measures from the same time-in and appends.
  ASSERT_EQ(vornik_at("13:05:10", "log /o"), 0);
  EXPECT_EQ(read_file(dir_ / "vornik.log"), entry + entry);
}

TEST_F(Binary, TimeOutWithoutTimeInReportsAndReturns53) {
  EXPECT_EQ(sh(VORNIK_BINARY " /o > out"), 53);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\nFile not found in module VORNIK10 at address 0F8C:0255\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "vornik.log"));
  EXPECT_FALSE(fs::exists(dir_ / "vornikin.dat"));
}

TEST_F(Binary, ReadOnlyFilesAreNotWrittenWhoeverRuns) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n12:34:56\r\n";
  fs::permissions(dir_ / "vornikin.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(sh(VORNIK_BINARY " /i > out"), 75);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\nPath/File access error in module VORNIK10 at address 0F8C:01F6\r\n");
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), " 754.9333\r\n12:34:56\r\n");

  std::ofstream(dir_ / "vornik.log", std::ios::binary) << "old\r\n";
  fs::permissions(dir_ / "vornik.log", fs::perms::owner_read);
  EXPECT_EQ(sh(VORNIK_BINARY " /o > out"), 75);
  EXPECT_NE(read_file(dir_ / "out").find("\r\nPath/File access error in module VORNIK10 at address 0F8C:0338\r\n"),
            std::string::npos);
  EXPECT_EQ(read_file(dir_ / "vornik.log"), "old\r\n");
}

// The host's clock and command tail as a time-in run writes them: the
// hundredths round the second, and the switch is the last two bytes of the
// 126 that the tail holds.
TEST_F(Binary, TheClockAndTheTailOfTheHostReachTheTimeIn) {
  if (fake_clock().empty()) GTEST_SKIP() << "libfaketime is not installed";
  const struct {
    const char* what;
    std::string time, args, time_in;
  } cases[] = {
      {"49 hundredths", "12:34:56.49", "/i", " 754.9333\r\n12:34:56\r\n"},
      {"50 hundredths", "12:34:56.50", "/i", " 754.95\r\n12:34:57\r\n"},
      // A blank, 123 bytes, then /i at bytes 125 and 126 and one byte more.
      {"switch at the end of a 126-byte tail", "12:34:56", std::string(123, 'x') + "/ix", " 754.9333\r\n12:34:56\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "vornikin.dat");
    ASSERT_EQ(vornik_at(c.time, c.args), 0);
    EXPECT_EQ(read_file(dir_ / "vornikin.dat"), c.time_in);
    EXPECT_EQ(read_file(dir_ / "out"), banner);
  }
}

TEST_F(Binary, AnyOtherTailShowsTheBannerOnly) {
  // The last: a blank, 124 bytes, then /i at bytes 126 and 127, past the tail.
  for (const std::string& args : {""s, "/x"s, "'/i '"s, "/i now"s, "/io"s, std::string(124, 'x') + "/i"}) {
    EXPECT_EQ(sh(VORNIK_BINARY " "s + args + " > out"), 0) << args;
    EXPECT_EQ(read_file(dir_ / "out"), banner) << args;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << args;
  }
}

TEST_F(Binary, No87TextComesBeforeTheBanner) {
  EXPECT_EQ(sh("NO87='  hello' " VORNIK_BINARY " > out"), 0);
  EXPECT_EQ(read_file(dir_ / "out"), "hello\r\n" + banner);
}

TEST_F(Binary, AClosedPipeDoesNotStopTheLogEntry) {
  ASSERT_EQ(sh(VORNIK_BINARY " /i > /dev/null"), 0);
  // head ends after 10 bytes; the rest of the output goes to a closed pipe.
  EXPECT_EQ(sh("bash -c 'set -o pipefail; " VORNIK_BINARY " /o | head -c 10 > out'"), 0);
  EXPECT_EQ(read_file(dir_ / "out").size(), 10u);
  const std::string log = read_file(dir_ / "vornik.log");
  EXPECT_EQ(log.rfind("In > ", 0), 0u);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

}  // namespace
