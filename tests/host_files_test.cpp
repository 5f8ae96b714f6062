// Sequential files on this system's own files, in a fresh directory of their own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc/host/dos.h"
#include "pc/host/errno_table.h"
#include "pc/sim/bios.h"
#include "rt/error.h"
#include "rt/files.h"

namespace {

namespace fs = std::filesystem;

const char* const no_arguments[] = {"vornik", nullptr};
const char* const no_environment[] = {nullptr};

// One run's machine and file service over the host's files.
struct host_run {
  pc::host::bios bios{-1, 80, 25};  // headless: the screen plays no part here
  pc::host::dos dos{bios, 1, no_arguments, no_environment};
  rt::text_space space;
  rt::files files{dos, space};
};

std::uint16_t error_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const rt::run_error& e) {
    return e.code;
  }
  return 0;
}

class host_files_test : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "vornik-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    fs::current_path(directory_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  static void put(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> names() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(".")) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  void write_file(const std::string& name, std::int16_t mode, const std::vector<std::string>& lines) {
    run.files.open(name, 1, -1, mode);
    for (const auto& line : lines) {
      run.files.select_output(1);
      run.files.write_line(line);
    }
    run.files.close({1});
  }

  host_run run;
  fs::path previous_, directory_;
};

TEST_F(host_files_test, TheBytesOnDiskAreThoseOfDos) {
  write_file("vornikin.dat", rt::file_mode::output, {"abc", "12:34:56"});
  EXPECT_EQ(bytes("vornikin.dat"), "abc\r\n12:34:56\r\n");

  put("old.dat", std::string(1000, 'o'));
  run.files.open("old.dat", 1, -1, rt::file_mode::output);
  EXPECT_EQ(bytes("old.dat"), std::string(1000, 'o'));
  run.files.close({1});
  EXPECT_EQ(bytes("old.dat"), "");

  std::string early_1a(300, 'a');
  early_1a[100] = '\x1A';
  const std::string eleven = "abc\r\n" + std::string(11, '\x1A');
  struct row {
    const char* what;
    std::optional<std::string> before;
    std::string after;
  } rows[] = {
      {"missing file", std::nullopt, "X\r\n"},
      {"ends CR LF 1Ah", "abc\r\n\x1A", "abc\r\nX\r\n"},
      {"1Ah at 100 of 300", early_1a, early_1a + "X\r\n"},
      {"eleven 1Ah", eleven, "abc\r\nX\r\n" + std::string(8, '\x1A')},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove("vornik.log");
    if (r.before) put("vornik.log", *r.before);
    write_file("vornik.log", rt::file_mode::append, {"X"});
    EXPECT_EQ(bytes("vornik.log"), r.after);
  }

  // And they read back field by field.
  run.files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  for (const char* expected : {"abc", "12:34:56"}) {
    run.files.select_input(1);
    EXPECT_EQ(run.files.read_field(), expected);
    run.files.end_input_statement();
  }
  run.files.select_input(1);
  EXPECT_EQ(error_of([&] { run.files.read_field(); }), rt::error::input_past_end);
  run.files.close({});
}

TEST_F(host_files_test, NamesAreFoundWhateverTheirCaseAndMadeInLowerCase) {
  write_file("VorNik.LOG", rt::file_mode::append, {"one"});
  EXPECT_EQ(names(), std::vector<std::string>{"vornik.log"});

  put("DATA.TXT", "upper\r\n");
  write_file("data.txt", rt::file_mode::append, {"more"});
  EXPECT_EQ(bytes("DATA.TXT"), "upper\r\nmore\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"DATA.TXT", "vornik.log"}));

  EXPECT_EQ(error_of([&] { run.files.open("missing.dat", 1, -1, rt::file_mode::input); }), rt::error::file_not_found);
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(host_files_test, OfTwoSpellingsPresentAtOnceTheLowerCaseOneIsFoundElseTheFirstInByteOrder) {
  const struct {
    const char* what;
    std::vector<std::string> present;  // made in this order, each holding its own name
    std::string asked, found;
  } rows[] = {
      {"three spellings", {"Vornik.Log", "VORNIK.LOG", "vornik.log"}, "VORNIK.LOG", "vornik.log"},
      {"lower case asked for", {"vornik.log", "VORNIK.LOG"}, "vornik.log", "vornik.log"},
      {"no lower case", {"Vornik.Log", "VORNIK.LOG", "vORNIK.lOG", "VoRnIk.LoG"}, "vornik.log", "VORNIK.LOG"},
      {"directories", {"Sub/vornik.log", "SUB/vornik.log", "sUB/vornik.log"}, "sub\\VORNIK.LOG", "SUB/vornik.log"},
      {"a lower-case directory",
       {"SUB/vornik.log", "sub/vornik.log", "Sub/vornik.log"},
       "SUB\\VORNIK.LOG",
       "sub/vornik.log"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    for (const std::string& name : r.present) {
      fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
      put(name, name);
    }
    const auto opened = run.dos.open(r.asked, pc::access::read);
    ASSERT_TRUE(opened.ok());
    std::uint8_t buffer[32];
    const auto got = run.dos.read(opened.value, buffer, sizeof buffer);
    run.dos.close(opened.value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got.value), r.found);
  }
}

TEST_F(host_files_test, EveryErrnoIsItsDosFailureByTheKindOfRequest) {
  using kind = pc::host::request_kind;
  // A failure as text: the DOS error, then "/" and the extended error when it
  // has one of its own, " short" for a short count; or "!" with the critical
  // error's code and AH.
  const auto text = [](const pc::host::dos_failure& f) {
    char s[32];
    if (f.critical) {
      EXPECT_EQ(f.critical->drive, 2);
      std::snprintf(s, sizeof s, "!%02X %02X", f.critical->code, f.critical->ah);
    } else if (f.extended) {
      std::snprintf(s, sizeof s, "%u/%02X", f.error, f.extended);
    } else {
      std::snprintf(s, sizeof s, "%u", f.error);
    }
    return std::string(s) + (f.short_count ? " short" : "");
  };
  const kind kinds[] = {kind::follow, kind::open_read, kind::open_write, kind::create,
                        kind::read,   kind::write,     kind::close};
  const struct {
    const char* what;
    int error_number;
    // By kind: following a path, open to read, open to write, create, read, write, close.
    std::array<const char*, 7> failures;
  } rows[] = {
      {"ENOENT", ENOENT, {"3", "2", "2", "2", "2", "2", "2"}},
      {"ENOTDIR", ENOTDIR, {"3", "3", "3", "3", "3", "3", "3"}},
      {"ENAMETOOLONG", ENAMETOOLONG, {"3", "3", "3", "3", "3", "3", "3"}},
      {"ELOOP", ELOOP, {"3", "3", "3", "3", "3", "3", "3"}},
      {"EMFILE", EMFILE, {"4", "4", "4", "4", "4", "4", "4"}},
      {"ENFILE", ENFILE, {"4", "4", "4", "4", "4", "4", "4"}},
      {"EBADF", EBADF, {"3", "6", "6", "6", "6", "6", "6"}},
      {"ENOSPC", ENOSPC, {"3", "5", "5", "5/52", "5", "5 short", "5"}},
      {"EDQUOT", EDQUOT, {"3", "5", "5", "5/52", "5", "5 short", "5"}},
      {"EFBIG", EFBIG, {"3", "5", "5", "5", "5", "5 short", "5"}},
      {"EROFS", EROFS, {"3", "5", "!00 3F", "!00 3F", "5", "!00 3F", "!00 3F"}},
      {"EIO", EIO, {"3", "!0C 3E", "!0C 3F", "!0C 3F", "!0C 3E", "!0C 3F", "!0C 3F"}},
      {"EACCES", EACCES, {"3", "5", "5", "5", "5", "5", "5"}},
      {"EPERM", EPERM, {"3", "5", "5", "5", "5", "5", "5"}},
      {"EISDIR", EISDIR, {"3", "5", "5", "5", "5", "5", "5"}},
      {"EINVAL", EINVAL, {"3", "5", "5", "5", "5", "5", "5"}},
  };
  for (const auto& r : rows)
    for (std::size_t k = 0; k < std::size(kinds); ++k)
      EXPECT_EQ(text(pc::host::failure_of(r.error_number, kinds[k])), r.failures[k]) << r.what << ", kind " << k;
}

TEST_F(host_files_test, TheCurrentDirectoryIsShownAsDosShowsItAndLeadsBackHere) {
  const auto shown = run.dos.current_directory(0);
  ASSERT_TRUE(shown.ok());
  std::string expected;
  for (char c : fs::current_path().string().substr(1))
    expected.push_back(c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  EXPECT_EQ(shown.value, expected);
  EXPECT_EQ(run.dos.current_drive(), 2);

  // A directory that is not the current one is followed part by part.
  fs::create_directory("Sub");
  put("Sub/Data.Txt", "in sub");
  const auto opened = run.dos.open("C:\\" + shown.value + "\\SUB\\DATA.TXT", pc::access::read);
  ASSERT_TRUE(opened.ok());
  std::uint8_t buffer[16];
  EXPECT_EQ(run.dos.read(opened.value, buffer, sizeof buffer).value, 6);
  run.dos.close(opened.value);
  EXPECT_EQ(run.dos.open("C:\\" + shown.value + "\\NOSUCH\\DATA.TXT", pc::access::read).error,
            pc::dos_error::path_not_found);
  EXPECT_EQ(run.dos.open("C:\\" + shown.value + "\\SUB\\NONE.TXT", pc::access::read).error,
            pc::dos_error::file_not_found);
}

TEST_F(host_files_test, ALogLinkedToAFullDeviceGivesDiskFullAndHarmsNothing) {
  ASSERT_EQ(symlink("/dev/full", "vornik.log"), 0);
  run.files.open("vornik.log", 1, -1, rt::file_mode::append);
  run.files.select_output(1);
  run.files.write_line("entry");
  EXPECT_EQ(error_of([&] { run.files.close({1}); }), rt::error::disk_full);
  EXPECT_FALSE(run.files.is_open(1));
  EXPECT_TRUE(fs::is_symlink("vornik.log"));
  EXPECT_EQ(names(), std::vector<std::string>{"vornik.log"});
  // Every handle went back: the next run's opens start at handle 5 again.
  const auto again = run.dos.open("vornik.log", pc::access::read);
  EXPECT_EQ(again.value, 5);
  run.dos.close(again.value);
}

TEST_F(host_files_test, AProcessOutOfDescriptorsHasTooManyFilesNotAMissingPath) {
  std::ofstream("vornikin.dat") << " 754.9333\r\n12:34:56\r\n";
  // One open and close first: a sanitizer that checks the type behind a
  // virtual call learns it now, while it still has descriptors to look with.
  run.files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  run.files.close({1});
  // Every descriptor taken: the directory is the first thing an open asks
  // for, so it is there that the process finds none left.
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  struct row {
    const char* name;
    std::int16_t mode;
    std::uint16_t error;  // DOS error 4 at the first open, by mode
  };
  for (const row& r : {row{"vornikin.dat", rt::file_mode::input, rt::error::file_not_found},
                       row{"vornikin.dat", rt::file_mode::output, rt::error::too_many_files},
                       row{"vornik.log", rt::file_mode::append, rt::error::path_file_access_error}}) {
    EXPECT_EQ(run.dos.open(r.name, pc::access::read).error, pc::dos_error::too_many_open_files) << r.name;
    EXPECT_EQ(error_of([&] { run.files.open(r.name, 1, -1, r.mode); }), r.error) << r.mode;
  }
  for (const int fd : taken) ::close(fd);
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
}

TEST_F(host_files_test, ALinkToNothingIsNotFollowedToMakeAFileElsewhere) {
  ASSERT_EQ(symlink("elsewhere.txt", "vornik.log"), 0);
  EXPECT_EQ(error_of([&] { run.files.open("vornik.log", 1, -1, rt::file_mode::append); }), rt::error::file_not_found);
  EXPECT_EQ(names(), std::vector<std::string>{"vornik.log"});
  EXPECT_FALSE(run.files.is_open(1));
}

TEST_F(host_files_test, DeviceInformationTellsTheConsoleFromOtherDevicesAndFiles) {
  const int saved = dup(0);
  const auto info_with_stdin = [&](int fd) {
    dup2(fd, 0);
    ::close(fd);
    return run.dos.get_device_info(0).value;
  };
  const std::uint16_t null_info = info_with_stdin(open("/dev/null", O_RDONLY));
  put("file.txt", "x");
  const std::uint16_t file_info = info_with_stdin(open("file.txt", O_RDONLY));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::uint16_t pipe_info = info_with_stdin(ends[0]);
  ::close(ends[1]);
  dup2(saved, 0);
  ::close(saved);

  EXPECT_EQ(null_info, 0x8084);
  EXPECT_EQ(file_info & 0x80, 0);
  EXPECT_EQ(pipe_info & 0x80, 0);
}

TEST_F(host_files_test, AFileHeldByAnotherRunIsWaitedForThenRefusedAsASharingViolation) {
  put("vornik.log", "held\r\n");
  const int other = open("vornik.log", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  run.dos.lock_tries = 3;
  EXPECT_EQ(error_of([&] { run.files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::permission_denied);
  EXPECT_EQ(error_of([&] { run.files.open("vornik.log", 1, -1, rt::file_mode::input); }), rt::error::permission_denied);
  ::close(other);
  write_file("vornik.log", rt::file_mode::append, {"next"});
  EXPECT_EQ(bytes("vornik.log"), "held\r\nnext\r\n");
}

TEST_F(host_files_test, OverlappingRunsLoseAndTearNoEntry) {
  constexpr int children = 50;
  // The children wait at a gate (a pipe's end of data) and start together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      int code = 0;
      try {
        host_run child;
        child.files.open("vornik.log", 1, -1, rt::file_mode::append);
        child.files.select_output(1);
        // Longer than the buffer, so that one entry takes two writes.
        child.files.write_line("entry " + std::to_string(i) + " " + std::string(600, static_cast<char>('a' + i % 26)));
        child.files.close({1});
      } catch (const rt::run_error& e) {
        code = e.code;
      }
      _exit(code);
    }
    pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const std::string log = bytes("vornik.log");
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
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(children));
}

}  // namespace
