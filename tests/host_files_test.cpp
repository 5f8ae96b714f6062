// Sequential files on this system's own files, in a fresh directory of their own.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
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
#include <string>
#include <vector>

#include "pc/host/dos.h"
#include "pc/host/errno_table.h"
#include "pc/sim/bios.h"
#include "rt/error.h"
#include "rt/files.h"
#include "run_steps.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using test_support::error_of;
using test_support::put;

const char* const no_arguments[] = {"vornik", nullptr};
const std::string genuine_time_in = " 754.9333\r\n12:34:56\r\n";
const char* const no_environment[] = {nullptr};

// One run's machine and file service over the host's files.
struct host_run {
  pc::host::bios bios{-1, 80, 25};  // headless: the screen plays no part here
  pc::host::dos dos{bios, 1, no_arguments, no_environment};
  rt::text_space space;
  rt::files files{dos, space};
};

// Runs `children` processes that start together (they wait at a gate, a
// pipe's end of data), each carrying out `child` with its number; what it
// gives, or the error it raises, is its exit status, and every one must end
// with 0.
void run_together(int children, const std::function<int(int)>& child) {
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
        code = child(i);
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
}

// The error that `step` raises in a process of its own whose files may grow
// to `limit` bytes at most (0 when it completes), or -1 when the process does
// not end by itself.
int error_under_a_file_size_limit(rlim_t limit, const std::function<void()>& step) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(error_of(step));
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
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

  static std::string bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> names() { return test_support::names("."); }
  void write_file(const std::string& name, std::int16_t mode, const std::vector<std::string>& lines) {
    test_support::write_file(run.files, name, mode, lines);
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

  test_support::expect_appends_on_a_disk(run.files, bytes);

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
  const kind kinds[] = {kind::follow, kind::open_read, kind::open_write, kind::replace,
                        kind::create, kind::read,      kind::write,      kind::close};
  const struct {
    const char* what;
    int error_number;
    // By kind: following a path, open to read, open to write, the new file
    // of an open to write, create, read, write, close.
    std::array<const char*, 8> failures;
  } rows[] = {
      {"ENOENT", ENOENT, {"3", "2", "2", "2", "2", "2", "2", "2"}},
      {"ENOTDIR", ENOTDIR, {"3", "3", "3", "3", "3", "3", "3", "3"}},
      {"ENAMETOOLONG", ENAMETOOLONG, {"3", "3", "3", "3", "3", "3", "3", "3"}},
      {"ELOOP", ELOOP, {"3", "3", "3", "3", "3", "3", "3", "3"}},
      {"EMFILE", EMFILE, {"4", "4", "4", "4", "4", "4", "4", "4"}},
      {"ENFILE", ENFILE, {"4", "4", "4", "4", "4", "4", "4", "4"}},
      {"EBADF", EBADF, {"3", "6", "6", "6", "6", "6", "6", "6"}},
      {"ENOSPC", ENOSPC, {"3", "5", "5", "4/52", "5/52", "5", "5 short", "5"}},
      {"EDQUOT", EDQUOT, {"3", "5", "5", "4/52", "5/52", "5", "5 short", "5"}},
      {"EFBIG", EFBIG, {"3", "5", "5", "5", "5", "5", "5 short", "5"}},
      {"EROFS", EROFS, {"3", "5", "!00 3F", "!00 3F", "!00 3F", "5", "!00 3F", "!00 3F"}},
      {"EIO", EIO, {"3", "!0C 3E", "!0C 3F", "!0C 3F", "!0C 3F", "!0C 3E", "!0C 3F", "!0C 3F"}},
      {"EACCES", EACCES, {"3", "5", "5", "5", "5", "5", "5", "5"}},
      {"EPERM", EPERM, {"3", "5", "5", "5", "5", "5", "5", "5"}},
      {"EISDIR", EISDIR, {"3", "5", "5", "5", "5", "5", "5", "5"}},
      {"EINVAL", EINVAL, {"3", "5", "5", "5", "5", "5", "5", "5"}},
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

TEST_F(host_files_test, AFileHeldByAnotherProgramIsWaitedForOnceThenRefusedAsASharingViolation) {
  put("vornik.log", "held\r\n");
  const int other = open("vornik.log", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  run.dos.lock_tries = 3;
  EXPECT_EQ(error_of([&] { run.files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::permission_denied);
  // Once its wait has run out, the run does not wait for the file again, and
  // does not take it even when it is free by then: the append open's retry
  // for writing only must not find it free and take it for a file that opens
  // for writing alone.
  ::close(other);
  for (const std::int16_t mode : {rt::file_mode::input, rt::file_mode::output, rt::file_mode::append})
    EXPECT_EQ(error_of([&] { run.files.open("vornik.log", 1, -1, mode); }), rt::error::permission_denied) << mode;
  // The next run finds it free.
  host_run next;
  test_support::write_file(next.files, "vornik.log", rt::file_mode::append, {"next"});
  EXPECT_EQ(bytes("vornik.log"), "held\r\nnext\r\n");
}

TEST_F(host_files_test, OverlappingRunsLoseAndTearNoEntry) {
  constexpr int children = 50;
  ASSERT_NO_FATAL_FAILURE(run_together(children, [](int i) {
    host_run child;
    test_support::write_file(child.files, "vornik.log", rt::file_mode::append, {test_support::overlapping_entry(i)});
    return 0;
  }));
  test_support::expect_every_entry_once_and_whole(bytes("vornik.log"), children);
}

}  // namespace

namespace {

// Whether any of `names` was opened since the watch began.
class open_watch {
 public:
  explicit open_watch(const std::vector<std::string>& names) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& name : names) inotify_add_watch(fd_, name.c_str(), IN_OPEN);
  }
  ~open_watch() { ::close(fd_); }
  open_watch(const open_watch&) = delete;
  open_watch& operator=(const open_watch&) = delete;
  bool opened() const {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

// A symbolic link to lay out: its name, its text (a leading "@" stands for
// the test's directory), and whether another user owns it.
struct link_spec {
  std::string name, text;
  bool another_user = false;
};

struct link_case {
  const char* what;
  std::vector<link_spec> links;
  const char* name;  // the file the run opens
  std::int16_t mode;
  std::uint16_t error;  // 0: the link is followed
  const char* target;   // the file a followed link leads to
};

}  // namespace

class host_links_test : public host_files_test {
 protected:
  // Lays out both targets and the links of `c`, runs the one open of `c`
  // with a write or a read as its mode makes, and checks what it left.
  void check(const link_case& c) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    put("target.dat", genuine_time_in);
    fs::create_directory("sub");
    put("sub/target.dat", genuine_time_in);
    const passwd* nobody = getpwnam("nobody");
    for (const link_spec& l : c.links) {
      const std::string text = l.text[0] == '@' ? directory_.string() + l.text.substr(1) : l.text;
      ASSERT_EQ(symlink(text.c_str(), l.name.c_str()), 0);
      if (l.another_user) {
        ASSERT_EQ(lchown(l.name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
    }
    const auto listing = [] {
      std::vector<std::string> all = names();
      for (const auto& e : fs::directory_iterator("sub")) all.push_back("sub/" + e.path().filename().string());
      return all;
    };
    const std::vector<std::string> before = listing();
    const open_watch watch({"target.dat", "sub/target.dat"});

    std::string got;
    const std::uint16_t error = error_of([&] {
      if (c.mode == rt::file_mode::input) {
        run.files.open(c.name, 1, -1, rt::file_mode::input);
        run.files.select_input(1);
        got = run.files.read_field();
        run.files.end_input_statement();
        run.files.close({1});
      } else {
        write_file(c.name, c.mode, {"written"});
      }
    });
    run.files.close({});
    EXPECT_EQ(error, c.error);
    // Links stay links, and no new file stays behind.
    for (const link_spec& l : c.links) EXPECT_TRUE(fs::is_symlink(l.name)) << l.name;
    EXPECT_EQ(listing(), before);
    std::string expected = genuine_time_in;
    if (c.error) {
      EXPECT_FALSE(watch.opened()) << "a target was opened";
    } else if (c.mode == rt::file_mode::input) {
      EXPECT_EQ(got, "754.9333");
    } else {
      expected = c.mode == rt::file_mode::output ? "written\r\n" : genuine_time_in + "written\r\n";
    }
    for (const char* target : {"target.dat", "sub/target.dat"})
      EXPECT_EQ(bytes(target), c.error == 0 && std::string(target) == c.target ? expected : genuine_time_in) << target;
  }
};

TEST_F(host_links_test, TheUsersOwnLinksAreFollowedHopByHop) {
  using rt::file_mode::append, rt::file_mode::input, rt::file_mode::output;
  const link_case cases[] = {
      {"a link beside its target", {{"vornikin.dat", "target.dat"}}, "vornikin.dat", output, 0, "target.dat"},
      {"read through a link", {{"vornikin.dat", "target.dat"}}, "vornikin.dat", input, 0, "target.dat"},
      {"a log in another directory", {{"vornik.log", "sub/target.dat"}}, "vornik.log", append, 0, "sub/target.dat"},
      {"a time-in in another directory",
       {{"vornikin.dat", "sub/target.dat"}},
       "vornikin.dat",
       output,
       0,
       "sub/target.dat"},
      {"by its full path", {{"vornikin.dat", "@/sub/target.dat"}}, "vornikin.dat", output, 0, "sub/target.dat"},
      {"a chain of the user's links",
       {{"vornikin.dat", "sub/hop"}, {"sub/hop", "../target.dat"}},
       "vornikin.dat",
       output,
       0,
       "target.dat"},
      // Followed, but to no file the program uses.
      {"a link to a directory",
       {{"vornikin.dat", "sub"}},
       "vornikin.dat",
       output,
       rt::error::path_file_access_error,
       ""},
      {"a link to itself", {{"vornikin.dat", "vornikin.dat"}}, "vornikin.dat", input, rt::error::path_not_found, ""},
  };
  for (const link_case& c : cases) check(c);
}

TEST_F(host_links_test, AnotherUsersLinkIsRefusedAndItsTargetNeverOpened) {
  if (geteuid() != 0 || getpwnam("nobody") == nullptr)
    GTEST_SKIP() << "giving a link to another user (nobody) needs root";
  using rt::file_mode::append, rt::file_mode::input, rt::file_mode::output;
  constexpr std::uint16_t refused = rt::error::path_file_access_error;
  const link_case cases[] = {
      {"a time-in written", {{"vornikin.dat", "target.dat", true}}, "vornikin.dat", output, refused, ""},
      {"a time-in read", {{"vornikin.dat", "target.dat", true}}, "vornikin.dat", input, refused, ""},
      {"a log appended to", {{"vornik.log", "target.dat", true}}, "vornik.log", append, refused, ""},
      {"the user's link to another user's",
       {{"vornikin.dat", "hop"}, {"hop", "target.dat", true}},
       "vornikin.dat",
       output,
       refused,
       ""},
      {"another user's link to the user's",
       {{"vornikin.dat", "hop", true}, {"hop", "target.dat"}},
       "vornikin.dat",
       output,
       refused,
       ""},
  };
  for (const link_case& c : cases) check(c);
}

TEST_F(host_files_test, AFileOpenedForWritingOnlyIsReplacedWholeAtItsClose) {
  put("vornikin.dat", "old\r\n");
  fs::permissions("vornikin.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (nobody) {
    ASSERT_EQ(chown("vornikin.dat", nobody->pw_uid, nobody->pw_gid), 0);
  }
  run.files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  run.files.select_output(1);
  run.files.write_line(std::string(600, 'n'));  // more than the buffer: written before the close
  EXPECT_EQ(bytes("vornikin.dat"), "old\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{".vornikin.dat.new", "vornikin.dat"}));
  run.files.close({1});
  EXPECT_EQ(bytes("vornikin.dat"), std::string(600, 'n') + "\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
  struct stat st {};
  ASSERT_EQ(stat("vornikin.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Root replacing a user's file leaves it the user's.
  if (nobody) {
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
  }
}

TEST_F(host_files_test, WritesThroughAReplacementLeaveWhatDosLeavesInTheFile) {
  const struct {
    const char* what;
    std::function<void(pc::dos&, std::uint16_t)> requests;
    std::string after;
  } cases[] = {
      {"no write", [](pc::dos&, std::uint16_t) {}, "0123456789"},
      {"a cut at the start, then the bytes",
       [](pc::dos& d, std::uint16_t h) {
         d.write(h, nullptr, 0);
         d.write(h, reinterpret_cast<const std::uint8_t*>("new"), 3);
       },
       "new"},
      {"a write at the start keeps the rest",
       [](pc::dos& d, std::uint16_t h) { d.write(h, reinterpret_cast<const std::uint8_t*>("ab"), 2); }, "ab23456789"},
      {"the end is the old file's",
       [](pc::dos& d, std::uint16_t h) {
         EXPECT_EQ(d.seek(h, pc::seek_from::end, 0).value, 10u);
         d.write(h, reinterpret_cast<const std::uint8_t*>("X"), 1);
       },
       "0123456789X"},
      {"a cut further on keeps what is before it",
       [](pc::dos& d, std::uint16_t h) {
         d.seek(h, pc::seek_from::start, 4);
         d.write(h, nullptr, 0);
       },
       "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("file.dat", "0123456789");
    const auto opened = run.dos.open("file.dat", pc::access::write);
    ASSERT_TRUE(opened.ok());
    c.requests(run.dos, opened.value);
    EXPECT_EQ(bytes("file.dat"), "0123456789");
    // DOS sees the file as it will be.
    EXPECT_EQ(run.dos.seek(opened.value, pc::seek_from::end, 0).value, c.after.size());
    EXPECT_EQ(run.dos.close(opened.value).error, 0);
    EXPECT_EQ(bytes("file.dat"), c.after);
    EXPECT_EQ(names(), std::vector<std::string>{"file.dat"});
  }
}

TEST_F(host_files_test, AReplacementThatMissesAWriteLeavesTheOldFileAndNoNewOne) {
  put("vornikin.dat", genuine_time_in);
  const auto write_the_time_in = [] {
    host_run child;
    child.files.open("vornikin.dat", 1, -1, rt::file_mode::output);
    child.files.select_output(1);
    child.files.write_line(" 785.1667");
    child.files.select_output(1);
    child.files.write_line("13:05:10");
    child.files.close({1});
  };
  // A file-size limit of 10 bytes: the second line does not fit.
  EXPECT_EQ(error_under_a_file_size_limit(10, write_the_time_in), rt::error::disk_full);
  EXPECT_EQ(bytes("vornikin.dat"), genuine_time_in);
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
}

TEST_F(host_files_test, AnEntryThatDoesNotFitIsTakenBackOutOfTheLog) {
  // Under a file-size limit the last write goes in short, then fails: a short
  // entry written at the close, and a long one whose first part went out in
  // write line before it.
  const struct {
    const char* what;
    std::size_t length, room;
  } cases[] = {{"one write", 30, 10}, {"two writes", 1000, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("vornik.log", "old\r\n");
    const auto append_the_entry = [&] {
      host_run child;
      test_support::write_file(child.files, "vornik.log", rt::file_mode::append, {std::string(c.length, 'L')});
    };
    EXPECT_EQ(error_under_a_file_size_limit(5 + c.room, append_the_entry), rt::error::disk_full);
    EXPECT_EQ(bytes("vornik.log"), "old\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"vornik.log"});
  }
}

TEST_F(host_files_test, ANewFileLeftBehindByAKilledRunIsMadeAfresh) {
  const struct {
    const char* what;
    std::function<void()> left;
  } cases[] = {
      {"a part-written file", [] { put(".vornikin.dat.new", " 785.16"); }},
      {"one that grants writing to nobody",
       [] {
         put(".vornikin.dat.new", " 785.16");
         fs::permissions(".vornikin.dat.new", fs::perms::owner_read);
       }},
      {"a link to another file", [] { ASSERT_EQ(symlink("victim.txt", ".vornikin.dat.new"), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    put("vornikin.dat", genuine_time_in);
    put("victim.txt", "victim");
    c.left();
    write_file("vornikin.dat", rt::file_mode::output, {"new"});
    EXPECT_EQ(bytes("vornikin.dat"), "new\r\n");
    EXPECT_EQ(bytes("victim.txt"), "victim");
    EXPECT_EQ(names(), (std::vector<std::string>{"victim.txt", "vornikin.dat"}));
  }
}

TEST_F(host_files_test, ALineAnotherProgramAppendsMeanwhileIsKept) {
  put("vornik.log", "e1\r\n");
  run.files.open("vornik.log", 1, -1, rt::file_mode::append);
  std::ofstream("vornik.log", std::ios::binary | std::ios::app) << "other\r\n";
  run.files.select_output(1);
  run.files.write_line("e2");
  run.files.close({1});
  EXPECT_EQ(bytes("vornik.log"), "e1\r\nother\r\ne2\r\n");

  // The file pointer tells where the bytes went, so that they can be taken
  // back exactly.
  put("vornik.log", "e1\r\n");
  const auto h = run.dos.open("vornik.log", pc::access::read_write).value;
  EXPECT_EQ(run.dos.seek(h, pc::seek_from::end, 0).value, 4u);
  std::ofstream("vornik.log", std::ios::binary | std::ios::app) << "other\r\n";
  EXPECT_EQ(run.dos.write(h, reinterpret_cast<const std::uint8_t*>("e2\r\n"), 4).value, 4);
  EXPECT_EQ(run.dos.seek(h, pc::seek_from::current, 0).value, 15u);
  EXPECT_EQ(run.dos.seek(h, pc::seek_from::start, 11).value, 11u);
  EXPECT_EQ(run.dos.write(h, nullptr, 0).value, 0);
  run.dos.close(h);
  EXPECT_EQ(bytes("vornik.log"), "e1\r\nother\r\n");

  // A second write where the first one ended goes to the end too, after a
  // line that came in between.
  put("vornik.log", "e1\r\n");
  const auto g = run.dos.open("vornik.log", pc::access::read_write).value;
  EXPECT_EQ(run.dos.seek(g, pc::seek_from::end, 0).value, 4u);
  EXPECT_EQ(run.dos.write(g, reinterpret_cast<const std::uint8_t*>("e2\r\n"), 4).value, 4);
  std::ofstream("vornik.log", std::ios::binary | std::ios::app) << "other\r\n";
  EXPECT_EQ(run.dos.write(g, reinterpret_cast<const std::uint8_t*>("e3\r\n"), 4).value, 4);
  EXPECT_EQ(run.dos.seek(g, pc::seek_from::current, 0).value, 19u);
  run.dos.close(g);
  EXPECT_EQ(bytes("vornik.log"), "e1\r\ne2\r\nother\r\ne3\r\n");
}

TEST_F(host_files_test, ACharacterDeviceGivesAHandleABoundedInput) {
  ASSERT_EQ(symlink("/dev/zero", "vornikin.dat"), 0);
  const auto h = run.dos.open("vornikin.dat", pc::access::read).value;
  std::uint8_t buffer[512];
  std::size_t total = 0;
  pc::dos_result<std::uint16_t> got;
  for (int reads = 0; reads < 1000 && (got = run.dos.read(h, buffer, sizeof buffer)).ok(); ++reads) total += got.value;
  run.dos.close(h);
  ASSERT_EQ(total, 0x10000u);
  EXPECT_EQ(got.error, pc::dos_error::access_denied);
  // So a time-in on /dev/zero, all NUL bytes that a field passes over, ends.
  run.files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  run.files.select_input(1);
  EXPECT_EQ(error_of([&] { run.files.read_field(); }), rt::error::path_file_access_error);
  run.files.close({});
}

TEST_F(host_files_test, OverlappingWritersAndReadersSeeOnlyWholeFiles) {
  // Each writer writes two lines of its own letter, each longer than the
  // buffer, so that its file takes several writes; each reader must find the
  // two lines of one writer, or of the file before them all.
  constexpr int children = 40;
  const auto line = [](int i) { return std::string(600, static_cast<char>('a' + i % 26)); };
  put("vornikin.dat", line(25) + "\r\n" + line(25) + "\r\n");
  ASSERT_NO_FATAL_FAILURE(run_together(children, [&](int i) {
    host_run child;
    if (i % 2 == 0) {
      test_support::write_file(child.files, "vornikin.dat", rt::file_mode::output, {line(i), line(i)});
      return 0;
    }
    child.files.open("vornikin.dat", 1, -1, rt::file_mode::input);
    std::string fields[2];
    for (std::string& field : fields) {
      child.files.select_input(1);
      field = child.files.read_field();
      child.files.end_input_statement();
    }
    child.files.close({1});
    return fields[0].size() != 600 || fields[1] != fields[0] || fields[0] != std::string(600, fields[0][0]) ? 100 : 0;
  }));
  const std::string last = bytes("vornikin.dat");
  ASSERT_EQ(last.size(), 1204u);
  EXPECT_EQ(last, std::string(600, last[0]) + "\r\n" + std::string(600, last[0]) + "\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
}
