// Files on a disk that is full: this program runs (through with_file_limit)
// where no file may grow past 1 KiB, so that a write across that size falls
// short as it does on a full disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/error.h"
#include "rt/files.h"
#include "run_steps.h"
#include "windows_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::error_of;
using test_support::put;
using windows_support::bytes;
using windows_support::host_run;

constexpr std::size_t room = 1024;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    directory_ = windows_support::temporary_folder("vornik-full");
    ASSERT_FALSE(directory_.empty());
    fs::current_path(directory_);
    // The disk is full at `room` bytes, or this test shows nothing.
    put("probe", std::string(room + 1, 'p'));
    ASSERT_EQ(fs::file_size("probe"), room) << "run this test through tests/windows/with_file_limit";
    fs::remove("probe");
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }

  fs::path previous_, directory_;
};

TEST_F(FullDisk, TheLogGainsAWholeEntryOrNothing) {
  const std::string entry = "In > 12:34:56  Out > 13:05:10  Elapsed (min.) >  30.2334";
  struct row {
    const char* what;
    std::string before;
    std::string after;  // the same bytes, or the entry where it fits
  } rows[] = {
      {"an entry across the end of the room", std::string(980, 'l') + "\r\n", std::string(980, 'l') + "\r\n"},
      {"an entry over end-of-file bytes and across the room", std::string(970, 'l') + "\r\n" + std::string(40, '\x1A'),
       std::string(970, 'l') + "\r\n" + std::string(40, '\x1A')},
      {"an entry that fits", std::string(900, 'l') + "\r\n" + std::string(4, '\x1A'),
       std::string(900, 'l') + "\r\n" + entry + "\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    put("vornik.log", r.before);
    host_run run;
    run.files.open("vornik.log", 1, -1, rt::file_mode::append);
    run.files.select_output(1);
    run.files.write_line(entry);
    const bool fits = r.after != r.before;
    EXPECT_EQ(error_of([&] { run.files.close({1}); }), fits ? 0 : rt::error::disk_full);
    EXPECT_FALSE(run.files.is_open(1));
    EXPECT_EQ(bytes("vornik.log"), r.after);
  }
}

TEST_F(FullDisk, TheTimeInIsReplacedWholeOrNotAtAll) {
  const std::string time_in = " 754.9333\r\n12:34:56\r\n";
  put("vornikin.dat", time_in);
  host_run run;
  run.files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  // Three buffers' worth: the third write finds no room. (Which error that
  // is depends on how the disk says so: a full disk is "Disk full", a limit
  // on the size of a file may be a general failure instead.)
  const auto fill = [&] {
    for (int i = 0; i < 15; ++i) {
      run.files.select_output(1);
      run.files.write_line(std::string(98, static_cast<char>('a' + i)));
    }
    run.files.close({1});
  };
  EXPECT_NE(error_of(fill), 0);
  EXPECT_FALSE(run.files.is_open(1));
  EXPECT_EQ(bytes("vornikin.dat"), time_in);
  EXPECT_EQ(test_support::names("."), std::vector<std::string>{"vornikin.dat"});
}

TEST_F(FullDisk, ATimeOutOnAFullDiskReportsAndLeavesTheLogAsItWas) {
  put("vornikin.dat", " 754.9333\r\n12:34:56\r\n");
  const std::string log = std::string(990, 'l') + "\r\n";
  put("vornik.log", log);
  EXPECT_EQ(windows_support::run(directory_, L"/o"), 61u);
  const std::string report = "\r\nDisk full in module VORNIK10 at address 0F8C:0354\r\n";
  const std::string shown = bytes("out").value_or("");
  ASSERT_GE(shown.size(), report.size());
  EXPECT_EQ(shown.substr(shown.size() - report.size()), report);
  EXPECT_EQ(bytes("vornik.log"), log);
}

}  // namespace
