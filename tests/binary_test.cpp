// The built program itself, in a temporary directory: real files, real
// redirection, the clock set with a preloaded fake clock, and the same runs of
// the static link on the real clock.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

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
  static const bool cleared = (test_support::remove_stale_fake_clock_entries(), true);
  (void)cleared;
  std::error_code ec;
  for (const auto& arch : fs::directory_iterator("/usr/lib", ec)) {
    const fs::path library = arch.path() / "faketime" / "libfaketime.so.1";
    if (fs::exists(library, ec)) return library;
  }
  return {};
}

class InDirectory : public ::testing::Test {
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

  fs::path dir_;
};

// The program as built.
class Binary : public InDirectory {
 protected:
  // Why the program's clock cannot be set here, or nothing when it can: the
  // clock is a preloaded library, which a static program never loads.
  static std::string why_no_set_clock() {
#ifdef VORNIK_BINARY_STATIC
    return "the program is linked static: no preloaded clock reaches it";
#else
    return fake_clock().empty() ? "libfaketime is not installed" : "";
#endif
  }

  // The program at a set local time, standard output to the file `out`.
  int vornik_at(const std::string& time, const std::string& args) {
    // A frozen clock: the run reads exactly this second, however loaded the machine.
    // The library is preloaded directly: the faketime wrapper keeps a named
    // semaphore per process, which a stale one of the same number can block.
    return sh("TZ=UTC LD_PRELOAD=" + fake_clock().string() + " FAKETIME='2026-12-20 " + time + "' " + VORNIK_BINARY +
              " " + args + " > out");
  }
};

// Each link of the program: shared (the default) and static, whichever this
// build made. These runs need no preloaded library.
struct build {
  const char* what;
  const char* program;
};

const build builds[] = {
#ifndef VORNIK_BINARY_STATIC
    {"shared", VORNIK_BINARY},
#endif
#ifdef VORNIK_STATIC_BINARY
    {"static", VORNIK_STATIC_BINARY},
#endif
};

class EachBuild : public InDirectory, public ::testing::WithParamInterface<build> {
 protected:
  std::string vornik(const std::string& args) { return GetParam().program + " "s + args; }
};

INSTANTIATE_TEST_SUITE_P(Builds, EachBuild, ::testing::ValuesIn(builds), test_support::described{});

TEST_F(Binary, TimeInThenTimeOut) {
  if (const std::string why = why_no_set_clock(); !why.empty()) GTEST_SKIP() << why;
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

#ifdef VORNIK_STATIC_BINARY
// The static link needs no loader and no shared library (no interpreter, no
// library named), and loads at a random address like a shared one (a
// position-independent executable).
TEST(StaticLink, HasNoLoaderAndKeepsRandomAddresses) {
  const std::string image = read_file(VORNIK_STATIC_BINARY);
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  EXPECT_EQ(header.e_type, ET_DYN);
  int dynamic_segments = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    ASSERT_LE(header.e_phoff + (i + 1) * sizeof segment, image.size());
    std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    EXPECT_NE(segment.p_type, PT_INTERP);
    if (segment.p_type != PT_DYNAMIC) continue;
    ++dynamic_segments;
    for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, image.data() + at, sizeof entry);
      EXPECT_NE(entry.d_tag, DT_NEEDED);
    }
  }
  // Its own relocations, applied at start-up to wherever it was loaded.
  EXPECT_EQ(dynamic_segments, 1);
}
#endif

// The minute of day that a clock text HH:MM:SS stands for.
double minute_of(const std::string& clock) {
  return std::stoi(clock.substr(0, 2)) * 60 + std::stoi(clock.substr(3, 2)) + std::stoi(clock.substr(6, 2)) / 60.0;
}

// A time-in and a time-out on the system's own clock: what they write is
// known by its pattern, and its figures agree with each other.
TEST_P(EachBuild, TimeInThenTimeOutOnTheRealClock) {
  ASSERT_EQ(sh(vornik("/i > out")), 0);
  EXPECT_EQ(read_file(dir_ / "out"), banner);
  const std::string time_in = read_file(dir_ / "vornikin.dat");
  std::smatch in;
  ASSERT_TRUE(std::regex_match(time_in, in, std::regex(R"(( [0-9.]+(?:E-0\d)?)\r\n(\d\d:\d\d:\d\d)\r\n)"))) << time_in;
  const std::string clock_in = in[2];
  // The minute of day to seven significant digits.
  EXPECT_NEAR(std::stod(in[1]), minute_of(clock_in), 1e-3) << time_in;

  ASSERT_EQ(sh(vornik("/o > out")), 0);
  const std::string log = read_file(dir_ / "vornik.log");
  std::smatch entry;
  ASSERT_TRUE(std::regex_match(
      log, entry,
      std::regex(R"(In > (\d\d:\d\d:\d\d)  Out > (\d\d:\d\d:\d\d)  Elapsed \(min\.\) > ([ -][0-9.E+-]+)\r\n)")))
      << log;
  EXPECT_EQ(entry[1], clock_in);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\n" + log);
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), time_in);
  // A time-out a second or more before its time-in belongs to the next day.
  double elapsed = minute_of(entry[2]) - minute_of(clock_in);
  if (elapsed < -0.5 / 60) elapsed += 1440;
  EXPECT_NEAR(std::stod(entry[3]), elapsed, 1e-3) << log;
}

TEST_P(EachBuild, TimeOutWithoutTimeInReportsAndReturns53) {
  EXPECT_EQ(sh(vornik("/o > out")), 53);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\nFile not found in module VORNIK10 at address 0F8C:0255\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "vornik.log"));
  EXPECT_FALSE(fs::exists(dir_ / "vornikin.dat"));
}

TEST_P(EachBuild, ReadOnlyFilesAreNotWrittenWhoeverRuns) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n12:34:56\r\n";
  fs::permissions(dir_ / "vornikin.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(sh(vornik("/i > out")), 75);
  EXPECT_EQ(read_file(dir_ / "out"), banner + "\r\nPath/File access error in module VORNIK10 at address 0F8C:01F6\r\n");
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), " 754.9333\r\n12:34:56\r\n");

  std::ofstream(dir_ / "vornik.log", std::ios::binary) << "old\r\n";
  fs::permissions(dir_ / "vornik.log", fs::perms::owner_read);
  EXPECT_EQ(sh(vornik("/o > out")), 75);
  EXPECT_NE(read_file(dir_ / "out").find("\r\nPath/File access error in module VORNIK10 at address 0F8C:0338\r\n"),
            std::string::npos);
  EXPECT_EQ(read_file(dir_ / "vornik.log"), "old\r\n");
}

// The host's clock and command tail as a time-in run writes them: the
// hundredths round the second, and the switch is the last two bytes of the
// 126 that the tail holds.
TEST_F(Binary, TheClockAndTheTailOfTheHostReachTheTimeIn) {
  if (const std::string why = why_no_set_clock(); !why.empty()) GTEST_SKIP() << why;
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

TEST_P(EachBuild, AnyOtherTailShowsTheBannerOnly) {
  // The last: a blank, 124 bytes, then /i at bytes 126 and 127, past the tail.
  for (const std::string& args : {""s, "/x"s, "'/i '"s, "/i now"s, "/io"s, std::string(124, 'x') + "/i"}) {
    EXPECT_EQ(sh(vornik(args + " > out")), 0) << args;
    EXPECT_EQ(read_file(dir_ / "out"), banner) << args;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << args;
  }
}

TEST_P(EachBuild, No87TextComesBeforeTheBanner) {
  EXPECT_EQ(sh("NO87='  hello' " + vornik("> out")), 0);
  EXPECT_EQ(read_file(dir_ / "out"), "hello\r\n" + banner);
}

TEST_P(EachBuild, AClosedPipeDoesNotStopTheLogEntry) {
  ASSERT_EQ(sh(vornik("/i > /dev/null")), 0);
  // head ends after 10 bytes; the rest of the output goes to a closed pipe.
  EXPECT_EQ(sh("bash -c 'set -o pipefail; " + vornik("/o | head -c 10 > out'")), 0);
  EXPECT_EQ(read_file(dir_ / "out").size(), 10u);
  const std::string log = read_file(dir_ / "vornik.log");
  EXPECT_EQ(log.rfind("In > ", 0), 0u);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

// What a directory holds, as far as a run may change it: each name with its
// kind, and a regular file's bytes or a link's text.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> held;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto kind = e.symlink_status().type();
    std::string what = std::to_string(static_cast<int>(kind)) + ":";
    if (kind == fs::file_type::regular) what += read_file(e.path());
    if (kind == fs::file_type::symlink) what += fs::read_symlink(e.path()).string();
    held[e.path().filename().string()] = what;
  }
  return held;
}

std::string report(const std::string& message, const std::string& location) {
  return "\r\n" + message + " in module VORNIK10 at address 0F8C:" + location + "\r\n";
}

const std::string genuine_time_in = " 754.9333\r\n12:34:56\r\n";

TEST_F(Binary, OddFilesAndOneFileAsBothAreRefusedAtOnceWithBothFilesUnchanged) {
  const auto put = [this](const char* name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  };
  const auto fifo = [this](const char* name) { ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0644), 0); };
  const auto socket_file = [this](const char* name) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / name).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  };
  const auto link_to = [this](const std::string& target, const char* name) { fs::create_symlink(target, dir_ / name); };
  std::string block_device;
  for (const auto& e : fs::directory_iterator("/dev"))
    if (e.symlink_status().type() == fs::file_type::block) block_device = e.path().string();
  const std::string access_error = "Path/File access error";
  const struct {
    const char* what;
    std::function<void()> lay_out;
    const char* args;
    int status;
    std::string report;  // how the stream ends
  } cases[] = {
      {"a FIFO as the time-in, read", [&] { fifo("vornikin.dat"); }, "/o", 75, report(access_error, "0255")},
      {"a FIFO as the time-in, written", [&] { fifo("vornikin.dat"); }, "/i", 75, report(access_error, "01F6")},
      {"a FIFO as the log",
       [&] {
         put("vornikin.dat", genuine_time_in);
         fifo("vornik.log");
       },
       "/o", 75, report(access_error, "0338")},
      {"a socket as the time-in", [&] { socket_file("vornikin.dat"); }, "/i", 75, report(access_error, "01F6")},
      {"a socket as the log",
       [&] {
         put("vornikin.dat", genuine_time_in);
         socket_file("vornik.log");
       },
       "/o", 75, report(access_error, "0338")},
      {"a directory as the time-in", [&] { fs::create_directory(dir_ / "vornikin.dat"); }, "/o", 75,
       report(access_error, "0255")},
      {"/dev/zero as the time-in: its input is bounded", [&] { link_to("/dev/zero", "vornikin.dat"); }, "/o", 75,
       report(access_error, "026B")},
      {"/dev/null as the time-in: empty", [&] { link_to("/dev/null", "vornikin.dat"); }, "/o", 62,
       report("Input past end of file", "026B")},
      {"/dev/null as the log: takes the entry",
       [&] {
         put("vornikin.dat", genuine_time_in);
         link_to("/dev/null", "vornik.log");
       },
       "/o", 0, "\r\n"},
      {"/dev/full as the log: full",
       [&] {
         put("vornikin.dat", genuine_time_in);
         link_to("/dev/full", "vornik.log");
       },
       "/o", 61, report("Disk full", "0354")},
      {"/dev/full as the time-in: full", [&] { link_to("/dev/full", "vornikin.dat"); }, "/i", 61,
       report("Disk full", "022E")},
      {"the time-in a hard link of the log, written",
       [&] {
         put("vornik.log", "old\r\n");
         fs::create_hard_link(dir_ / "vornik.log", dir_ / "vornikin.dat");
       },
       "/i", 75, report(access_error, "01F6")},
      {"the time-in a symbolic link to the log, written",
       [&] {
         put("vornik.log", "old\r\n");
         link_to("vornik.log", "vornikin.dat");
       },
       "/i", 75, report(access_error, "01F6")},
      {"the log a symbolic link to the time-in, the time-in written",
       [&] {
         put("vornikin.dat", genuine_time_in);
         link_to("vornikin.dat", "vornik.log");
       },
       "/i", 75, report(access_error, "01F6")},
      {"the log a hard link of the time-in, appended",
       [&] {
         put("vornikin.dat", genuine_time_in);
         fs::create_hard_link(dir_ / "vornikin.dat", dir_ / "vornik.log");
       },
       "/o", 75, report(access_error, "0338")},
      {"the log a symbolic link to the time-in, appended",
       [&] {
         put("vornikin.dat", genuine_time_in);
         link_to("vornikin.dat", "vornik.log");
       },
       "/o", 75, report(access_error, "0338")},
      {"the log spelt in capitals, a hard link of the time-in",
       [&] {
         put("vornikin.dat", genuine_time_in);
         fs::create_hard_link(dir_ / "vornikin.dat", dir_ / "VORNIK.LOG");
       },
       "/i", 75, report(access_error, "01F6")},
      {"a block device as the time-in, read", [&] { link_to(block_device, "vornikin.dat"); }, "/o", 75,
       report(access_error, "0255")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).starts_with("a block device") && block_device.empty()) continue;
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    c.lay_out();
    const auto before = snapshot(dir_);
    // Bounded: a run that waits for a FIFO's other end, or reads a device
    // for ever, ends here as a failure.
    EXPECT_EQ(sh("timeout 10 " VORNIK_BINARY " "s + c.args + " > out"), c.status);
    const std::string out = read_file(dir_ / "out");
    fs::remove(dir_ / "out");
    EXPECT_TRUE(out.starts_with(banner)) << out;
    EXPECT_TRUE(out.ends_with(c.report)) << out;
    EXPECT_EQ(snapshot(dir_), before);
  }
}

// One run of the program in `dir` under a resource limit, with exactly the
// environment `env`: its wait status and standard output (through a pipe, so
// that a limit on files leaves it alone), standard error to `dir`/err.
struct limited {
  int status;
  std::string out;
};
limited limited_run(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
                    int resource, rlim_t limit) {
  std::vector<char*> argv{const_cast<char*>(VORNIK_BINARY)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(ends[1], 1);
    dup2(err, 2);
    ::close(ends[0]);
    const rlimit r{limit, limit};
    setrlimit(resource, &r);
    execve(VORNIK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  ::close(ends[1]);
  limited result{0, ""};
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;)
    if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

TEST_F(Binary, OutOfMemoryIsAReportNeverAnAbort) {
  const std::vector<std::string> plain{"TZ=UTC"};
  // The environment is copied at start-up: a large one needs megabytes more.
  std::vector<std::string> large = plain;
  for (int i = 0; i < 12; ++i) large.push_back("FILLER" + std::to_string(i) + "=" + std::string(120000, 'x'));
  // The current directory is looked up and kept: a deep one needs more too.
  fs::path deep = dir_;
  for (int i = 0; i < 16; ++i) deep /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const struct {
    const char* what;
    const std::vector<std::string>& env;
    fs::path where;
  } cases[] = {{"a time-in", plain, dir_}, {"a large environment", large, dir_}, {"a deep directory", plain, deep}};

  const auto run_under = [&](const auto& c, rlim_t kib) {
    fs::remove(c.where / "vornikin.dat");
    return limited_run(c.where, {"/i"}, c.env, RLIMIT_AS, kib * 1024);
  };
  // A program under a sanitizer reserves far more address space than any
  // limit here: there is nothing to step across.
  if (run_under(cases[0], 1 << 20).status != 0)
    GTEST_SKIP() << "the program cannot run under an address-space limit here";

  const std::string out_of_memory = "\r\nOut of memory\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The smallest limit under which the program itself starts: below it the
    // loader (or the system's exec) cannot map it, before any code of its own.
    // The loader then ends the run with 127; a static program has no loader,
    // and the system's exec kills it with SIGSEGV.
    const auto not_started = [](int status) {
#ifdef VORNIK_BINARY_STATIC
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#else
      return WIFEXITED(status) && WEXITSTATUS(status) == 127;
#endif
    };
    rlim_t low = 64, high = 1 << 20;
    while (high - low > 4) {
      const rlim_t middle = (low + high) / 2;
      (not_started(run_under(c, middle).status) ? low : high) = middle;
    }
    // From there up, in steps, until the runs end normally: every run in
    // between reports, none aborts.
    int reports = 0;
    int normal_in_a_row = 0;
    const rlim_t step = c.env.size() > 1 ? 64 : 8;
    for (rlim_t kib = high; normal_in_a_row < 4 && kib < high + 32768; kib += step) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      const auto [status, out] = run_under(c, kib);
      const std::string err = read_file(c.where / "err");
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
      EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
      const int rc = WEXITSTATUS(status);
      normal_in_a_row = rc == 0 ? normal_in_a_row + 1 : 0;
      if (rc == 0) {
        EXPECT_EQ(out, banner);
        continue;
      }
      ++reports;
      if (rc == 1) {
        // Before the run's frame, or from a frame that could not report it.
        EXPECT_TRUE(out == out_of_memory || out == banner + out_of_memory) << out;
      } else {
        EXPECT_EQ(rc, 7) << out << err;
        EXPECT_TRUE(out.starts_with(banner) &&
                    out.find("\r\nOut of memory in module VORNIK10 at address ") != std::string::npos)
            << out;
      }
    }
    EXPECT_EQ(normal_in_a_row, 4) << "the runs never ended normally";
    EXPECT_GT(reports, 0) << "no run was short of memory";
  }
}

TEST_F(Binary, AFileSizeLimitIsAFullDiskThatChangesNothing) {
  // Nothing may grow: the first byte of either file is past the limit.
  const std::vector<std::string> env{"TZ=UTC"};
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << genuine_time_in;
  limited run = limited_run(dir_, {"/i"}, env, RLIMIT_FSIZE, 0);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 61);
  EXPECT_EQ(run.out, banner + report("Disk full", "022E"));
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), genuine_time_in);

  std::ofstream(dir_ / "vornik.log", std::ios::binary) << "old\r\n";
  run = limited_run(dir_, {"/o"}, env, RLIMIT_FSIZE, 0);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 61);
  EXPECT_TRUE(run.out.ends_with(report("Disk full", "0354"))) << run.out;
  EXPECT_EQ(read_file(dir_ / "vornik.log"), "old\r\n");
  EXPECT_EQ(read_file(dir_ / "vornikin.dat"), genuine_time_in);
  fs::remove(dir_ / "err");
  EXPECT_EQ(snapshot(dir_).size(), 2u) << "a new file stayed behind";
}

}  // namespace
