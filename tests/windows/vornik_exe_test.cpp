// vornik.exe itself, in a temporary folder: real files, real redirection,
// the real clock, other processes that hold its files.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "support.h"
#include "windows_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::banner;
using test_support::put;
using windows_support::bytes;
using windows_support::run;

// The two lines of a time-in file: the minute of the day and the clock it came from. 12:34:56 is
// 12 * 60 + 34 + 56 / 60 = 754.9333.
const std::string time_in = " 754.9333\r\n12:34:56\r\n";

// The local clock as seconds of the day.
int seconds_now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

// Expects exactly hh:mm:ss, two digits at offsets 0, 3 and 6: 12:34:56 gives 45296. Other text can
// make stoi throw, so callers match the text against a pattern first.
int seconds_of(const std::string& clock_text) {
  return std::stoi(clock_text.substr(0, 2)) * 3600 + std::stoi(clock_text.substr(3, 2)) * 60 +
         std::stoi(clock_text.substr(6, 2));
}

// Whether a clock text read during a run lies between the clock before it
// and after it: the text is rounded from the hundredths, so it may show the
// second after; a run across midnight wraps.
bool read_between(const std::string& clock_text, int before, int after) {
  const int t = seconds_of(clock_text);
  // With before and after both 100, the texts for 100 and 101 pass.
  if (before <= after) return t >= before && t <= after + 1;
  // Across midnight the range has two pieces: before 86399 and after 1 accept 86399 and 0 to 2.
  return t >= before || t <= after + 1;
}

// Runs the built program as a child process in a new folder and judges it by its exit status, its
// captured output and the files it leaves. Unless a test passes its own handle, output goes to the
// file "out" in the run's folder, which is made anew for every run. Nothing here changes this
// process's current directory; the child is given its folder when it starts.
class VornikExe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = windows_support::temporary_folder("vornik-exe");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The placeholder keeps a missing file apart from an empty one when a comparison fails.
  std::string out() const { return bytes(dir_ / "out").value_or("<none>"); }

  fs::path dir_;
};

TEST_F(VornikExe, TimeInThenTimeOut) {
  int before = seconds_now();
  ASSERT_EQ(run(dir_, L"/i"), 0u);
  int after = seconds_now();
  EXPECT_EQ(out(), banner);
  EXPECT_FALSE(fs::exists(dir_ / "vornik.log"));
  const std::string in_file = bytes(dir_ / "vornikin.dat").value_or("");
  std::smatch in;
  // The number starts with a space or a minus sign, and both lines must end in CR LF with nothing
  // after them.
  ASSERT_TRUE(std::regex_match(in_file, in, std::regex("([ -][0-9.E+-]{1,12})\r\n([0-9]{2}:[0-9]{2}:[0-9]{2})\r\n")))
      << in_file;
  const std::string in_clock = in[2];
  EXPECT_TRUE(read_between(in_clock, before, after)) << in_clock;
  // The minute of the day is that of the clock text.
  EXPECT_NEAR(std::stod(in[1]), seconds_of(in_clock) / 60.0, 5e-4) << in[1];

  before = seconds_now();
  ASSERT_EQ(run(dir_, L"/O"), 0u);
  after = seconds_now();
  const std::string log = bytes(dir_ / "vornik.log").value_or("");
  std::smatch entry;
  ASSERT_TRUE(std::regex_match(log, entry,
                               std::regex("In > ([0-9:]{8})  Out > ([0-9:]{8})  Elapsed \\(min\\.\\) > "
                                          "([ -][0-9.E+-]{1,12})\r\n")))
      << log;
  EXPECT_EQ(entry[1], in_clock);
  EXPECT_TRUE(read_between(entry[2], before, after)) << entry[2];
  // Adding a day before the remainder keeps a run over midnight positive: in at 23:59:50 and out
  // at 00:00:05 gives 5 - 86390 + 86400 = 15 seconds.
  const int elapsed = (seconds_of(entry[2]) - seconds_of(in_clock) + 86400) % 86400;
  EXPECT_NEAR(std::stod(entry[3]), elapsed / 60.0, 5e-4) << entry[3];
  // Only this run's output is in the file, and the entry on the screen is byte for byte the one in
  // the log.
  EXPECT_EQ(out(), banner + "\r\n" + log);
  EXPECT_EQ(bytes(dir_ / "vornikin.dat"), in_file);

  // A second time-out measures from the same time-in and appends.
  ASSERT_EQ(run(dir_, L"log /o"), 0u);
  const std::string two = bytes(dir_ / "vornik.log").value_or("");
  EXPECT_EQ(two.substr(0, log.size()), log);
  // The first 20 characters run from "In > " through the time-in clock to the ">" after "Out", so
  // they must repeat, while the time-out clock behind them may differ.
  EXPECT_EQ(two.substr(log.size(), 20), log.substr(0, 20));
  EXPECT_EQ(test_support::names(dir_), (std::vector<std::string>{"out", "vornik.log", "vornikin.dat"}));
}

TEST_F(VornikExe, TimeOutWithoutTimeInReportsAndReturns53) {
  // The exit status is the number of the error reported: 53 here, 70 and 75 in the tests below.
  EXPECT_EQ(run(dir_, L"/o"), 53u);
  EXPECT_EQ(out(), banner + "\r\nFile not found in module VORNIK10 at address 0F8C:0255\r\n");
  EXPECT_EQ(test_support::names(dir_), std::vector<std::string>{"out"});
}

TEST_F(VornikExe, FilesThatMayNotBeWrittenAreAccessErrors) {
  struct row {
    const char* what;
    const wchar_t* arguments;
    // Changes one of the two prepared files just before the run. The location is the end of the
    // reported address, which differs between a failing /i and a failing /o.
    void (*make)(const fs::path&);
    const char* location;
  } rows[] = {
      {"a read-only time-in", L"/i",
       [](const fs::path& d) { SetFileAttributesW((d / "vornikin.dat").c_str(), FILE_ATTRIBUTE_READONLY); }, "01F6"},
      {"a read-only log", L"/o",
       [](const fs::path& d) { SetFileAttributesW((d / "vornik.log").c_str(), FILE_ATTRIBUTE_READONLY); }, "0338"},
      {"a time-in that is the log under a second name", L"/i",
       [](const fs::path& d) {
         // A hard link cannot be made over an existing name, so the prepared file goes first.
         fs::remove(d / "vornikin.dat");
         CreateHardLinkW((d / "vornikin.dat").c_str(), (d / "vornik.log").c_str(), nullptr);
       },
       "01F6"},
      {"a log that is the time-in under a second name", L"/o",
       [](const fs::path& d) {
         fs::remove(d / "vornik.log");
         CreateHardLinkW((d / "vornik.log").c_str(), (d / "vornikin.dat").c_str(), nullptr);
       },
       "0338"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path d = dir_ / r.what;
    fs::create_directory(d);
    put(d / "vornikin.dat", time_in);
    put(d / "vornik.log", "old\r\n");
    r.make(d);
    // Read after make, because the link cases change what a name contains.
    const std::string in_before = bytes(d / "vornikin.dat").value_or("");
    const std::string log_before = bytes(d / "vornik.log").value_or("");
    EXPECT_EQ(run(d, r.arguments), 75u);
    const std::string report =
        std::string("\r\nPath/File access error in module VORNIK10 at address 0F8C:") + r.location + "\r\n";
    const std::string shown = bytes(d / "out").value_or("");
    // Without this check a short output would make the subtraction below wrap round and substr
    // throw.
    ASSERT_GE(shown.size(), report.size());
    EXPECT_EQ(shown.substr(shown.size() - report.size()), report);
    EXPECT_EQ(bytes(d / "vornikin.dat"), in_before);
    EXPECT_EQ(bytes(d / "vornik.log"), log_before);
    // TearDown here does not reset attributes, so read-only files are made removable now.
    SetFileAttributesW((d / "vornikin.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((d / "vornik.log").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(VornikExe, AFileHeldByAnotherProgramWithoutSharingIsPermissionDenied) {
  struct row {
    const char* what;
    const char* held;
    const wchar_t* arguments;
    const char* location;
  } rows[] = {{"time-in", "vornikin.dat", L"/i", "01F6"}, {"log", "vornik.log", L"/o", "0338"}};
  // Both runs wait out the same few seconds side by side.
  std::vector<windows_support::child> children(std::size(rows));
  std::vector<HANDLE> holds;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const fs::path d = dir_ / rows[i].what;
    fs::create_directory(d);
    put(d / "vornikin.dat", time_in);
    put(d / "vornik.log", "old\r\n");
    // Taken before the child starts, so that it finds the file held from its first try.
    holds.push_back(CreateFileW((d / rows[i].held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(holds.back(), INVALID_HANDLE_VALUE);
    // The child is filled in place in a vector that never grows: its destructor closes the process
    // handles, so a copied element would close them twice.
    windows_support::start(children[i], d, rows[i].arguments);
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const fs::path d = dir_ / rows[i].what;
    EXPECT_EQ(children[i].wait(), 70u);
    // The hold is released only after the child has ended; earlier, one of its retries could
    // succeed.
    CloseHandle(holds[i]);
    const std::string report =
        std::string("\r\nPermission denied in module VORNIK10 at address 0F8C:") + rows[i].location + "\r\n";
    const std::string shown = bytes(d / "out").value_or("");
    ASSERT_GE(shown.size(), report.size());
    EXPECT_EQ(shown.substr(shown.size() - report.size()), report);
    EXPECT_EQ(bytes(d / "vornikin.dat"), time_in);
    EXPECT_EQ(bytes(d / "vornik.log"), "old\r\n");
    EXPECT_EQ(test_support::names(d), (std::vector<std::string>{"out", "vornik.log", "vornikin.dat"}));
  }
}

TEST_F(VornikExe, AnyOtherTailShowsTheBannerOnly) {
  // A switch inside quotes, followed by another word or run together with a second letter does not
  // count, though a word before it does, as "log /o" shows above.
  for (const wchar_t* arguments : {L"", L"/x", L"\"/i \"", L"/i now", L"/io"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(arguments)));
    EXPECT_EQ(run(dir_, arguments), 0u);
    EXPECT_EQ(out(), banner);
    EXPECT_EQ(test_support::names(dir_), std::vector<std::string>{"out"});
  }
}

TEST_F(VornikExe, No87TextComesBeforeTheBannerWhateverTheNamesCase) {
  std::vector<std::wstring> environment;
  // The block is a row of null-terminated strings closed by an empty one. Any inherited NO87 is
  // left out, so that the child sees only the spelling under test.
  for (const wchar_t* e = GetEnvironmentStringsW(); *e != L'\0'; e += wcslen(e) + 1)
    if (_wcsnicmp(e, L"NO87=", 5) != 0) environment.emplace_back(e);
  for (const wchar_t* setting : {L"NO87=  hello", L"no87=  hello"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting)));
    environment.emplace_back(setting);
    EXPECT_EQ(run(dir_, L"", {}, environment), 0u);
    // The spaces after the equals sign are not shown.
    EXPECT_EQ(out(), "hello\r\n" + banner);
    // Taken off again so that the two spellings are never present together.
    environment.pop_back();
  }
}

TEST_F(VornikExe, OutputToANullDeviceOrAClosedPipeDoesNotStopTheFiles) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(run(dir_, L"/i", {.output = null}), 0u);
  CloseHandle(null);
  EXPECT_TRUE(fs::exists(dir_ / "vornikin.dat"));

  // Nobody reads the pipe: every write to it fails.
  HANDLE reading = INVALID_HANDLE_VALUE;
  HANDLE writing = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(CreatePipe(&reading, &writing, &inherit, 0));
  // The only reader goes before the run starts. The log must still get its whole entry and the
  // exit status must be 0.
  CloseHandle(reading);
  EXPECT_EQ(run(dir_, L"/o", {.output = writing}), 0u);
  CloseHandle(writing);
  const std::string log = bytes(dir_ / "vornik.log").value_or("");
  EXPECT_EQ(log.rfind("In > ", 0), 0u);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(VornikExe, RedirectedOutputIsTheSameBytesThroughAPipe) {
  put(dir_ / "vornikin.dat", time_in);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reading = INVALID_HANDLE_VALUE;
  HANDLE writing = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(CreatePipe(&reading, &writing, &inherit, 0));
  // The child inherits every inheritable handle, and the reading end is meant for this process
  // alone.
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  windows_support::child c;
  // Started without waiting, because the pipe has to be emptied while the child runs; a full pipe
  // would block its writes.
  windows_support::start(c, dir_, L"/o", {.output = writing});
  // While this process keeps a writing end open, the read loop below never sees the end of the
  // output.
  CloseHandle(writing);
  std::string got;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(reading, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  CloseHandle(reading);
  EXPECT_EQ(c.wait(), 0u);
  EXPECT_EQ(got, banner + "\r\n" + bytes(dir_ / "vornik.log").value_or("<none>"));
}

}  // namespace
