// Sequential files on Windows' own files, in a fresh folder of their own.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pc/win/dos.h"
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

// Checks the file service against real Windows files, one behaviour to a test. Each test gets a
// new empty folder as the current directory, so plain relative names reach it, and one host_run
// whose files and dos members it drives directly. Files are prepared and inspected outside that
// service, with put, bytes and Windows calls. The current directory belongs to the whole process,
// so two of these tests cannot run at once in one process.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion below can leave SetUp: googletest still calls TearDown after a
    // fatal failure here, and TearDown goes back to this path.
    previous_ = fs::current_path();
    directory_ = windows_support::temporary_folder("vornik-files");
    ASSERT_FALSE(directory_.empty());
    fs::current_path(directory_);
    // Built last, once the current directory is the test's own folder.
    run_ = std::make_unique<host_run>();
  }
  void TearDown() override {
    // The run goes first so that no file of its own is still open, and the current directory is
    // left next, because Windows does not remove a directory that a process has as its current
    // one. Attributes are then reset, since a read-only file can make the removal fail.
    run_.reset();
    fs::current_path(previous_);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory_, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(directory_, ec);
  }
  static std::vector<std::string> names() { return test_support::names("."); }
  void write_file(const std::string& name, std::int16_t mode, const std::vector<std::string>& lines) {
    test_support::write_file(run_->files, name, mode, lines);
  }
  host_run& run() { return *run_; }

  std::unique_ptr<host_run> run_;
  fs::path previous_, directory_;
};

TEST_F(WindowsFiles, TheBytesOnDiskAreThoseOfDos) {
  write_file("vornikin.dat", rt::file_mode::output, {"abc", "12:34:56"});
  EXPECT_EQ(bytes("vornikin.dat"), "abc\r\n12:34:56\r\n");

  // The thousand old bytes would show if opening for output and closing without a write left
  // anything behind.
  put("old.dat", std::string(1000, 'o'));
  run().files.open("old.dat", 1, -1, rt::file_mode::output);
  run().files.close({1});
  EXPECT_EQ(bytes("old.dat"), "");

  test_support::expect_appends_on_a_disk(run().files, bytes);

  // And they read back field by field.
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  // Each field is read as a statement of its own: select the file number, read, end the statement.
  // The colons in 12:34:56 do not split the field.
  for (const char* expected : {"abc", "12:34:56"}) {
    run().files.select_input(1);
    EXPECT_EQ(run().files.read_field(), expected);
    run().files.end_input_statement();
  }
  // Both lines are used up by now, so a third read has to raise an error and not return an empty
  // field.
  run().files.select_input(1);
  EXPECT_EQ(error_of([&] { run().files.read_field(); }), rt::error::input_past_end);
  run().files.close({});
  EXPECT_EQ(names(), (std::vector<std::string>{"old.dat", "vornik.log", "vornikin.dat"}));
}

TEST_F(WindowsFiles, NamesAreFoundWhateverTheirCaseAndMadeInLowerCase) {
  // Appending to a file that does not exist creates it, and the mixed-case name comes out in lower
  // case on disk.
  write_file("VorNik.LOG", rt::file_mode::append, {"one"});
  EXPECT_EQ(names(), std::vector<std::string>{"vornik.log"});

  put("DATA.TXT", "upper\r\n");
  // An existing file is matched whatever the case and keeps the spelling it has: after an append
  // and an output open under two other spellings, the folder still lists DATA.TXT and no second
  // file.
  write_file("data.txt", rt::file_mode::append, {"more"});
  EXPECT_EQ(bytes("DATA.TXT"), "upper\r\nmore\r\n");
  write_file("Data.Txt", rt::file_mode::output, {"new"});
  EXPECT_EQ(bytes("DATA.TXT"), "new\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"DATA.TXT", "vornik.log"}));

  EXPECT_EQ(error_of([&] { run().files.open("missing.dat", 1, -1, rt::file_mode::input); }), rt::error::file_not_found);
  // The failed open for input must not have created missing.dat.
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(WindowsFiles, TheCurrentDirectoryIsShownAsDosShowsItAndLeadsBackHere) {
  // Drive 0 here means the current drive and 1 means A:, whereas current_drive() counts from A: as
  // 0, so its 2 is C:.
  const auto shown = run().dos.current_directory(0);
  ASSERT_TRUE(shown.ok());
  // Past the drive's root, in capitals.
  std::string expected;
  // DOS gives the directory without drive and leading backslash, so the first three characters are
  // dropped: C:\Temp\x is expected as TEMP\X.
  for (char c : fs::current_path().string().substr(3))
    expected.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  EXPECT_EQ(shown.value, expected);
  EXPECT_EQ(run().dos.current_drive(), 2);
  EXPECT_EQ(run().dos.current_directory(1).error, pc::dos_error::invalid_drive);

  // A directory that is not the current one is found from the root.
  fs::create_directory("Sub");
  put("Sub/Data.Txt", "in sub");
  // The path is all capitals while the disk has Sub and Data.Txt, so every part of it has to be
  // matched without regard to case.
  const auto opened = run().dos.open("C:\\" + shown.value + "\\SUB\\DATA.TXT", pc::access::read);
  ASSERT_TRUE(opened.ok());
  std::uint8_t buffer[16];
  // A read that asks for more than the file holds succeeds and returns the count it got, here 6 of
  // 16.
  EXPECT_EQ(run().dos.read(opened.value, buffer, sizeof buffer).value, 6);
  run().dos.close(opened.value);
  // The two errors differ by where the search stops: a missing directory on the way gives
  // path_not_found, a missing last name in an existing directory gives file_not_found.
  EXPECT_EQ(run().dos.open("C:\\" + shown.value + "\\NOSUCH\\DATA.TXT", pc::access::read).error,
            pc::dos_error::path_not_found);
  EXPECT_EQ(run().dos.open("C:\\" + shown.value + "\\SUB\\NONE.TXT", pc::access::read).error,
            pc::dos_error::file_not_found);
  EXPECT_EQ(run().dos.open("D:\\DATA.TXT", pc::access::read).error, pc::dos_error::path_not_found);
}

TEST_F(WindowsFiles, DeviceInformationTellsTheConsoleFromOtherDevicesAndFiles) {
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  // Takes over the handle it is given: it closes it after the query, so callers must not. The run
  // was built before any of these swaps, so the differing answers require handle 0 to be looked up
  // when it is asked about.
  const auto info_with_input = [&](HANDLE h) {
    SetStdHandle(STD_INPUT_HANDLE, h);
    const std::uint16_t info = run().dos.get_device_info(0).value;
    CloseHandle(h);
    return info;
  };
  const std::uint16_t null_info = info_with_input(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  put("file.txt", "x");
  const std::uint16_t file_info =
      info_with_input(CreateFileW(L"file.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  HANDLE reading = INVALID_HANDLE_VALUE;
  HANDLE writing = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  const std::uint16_t pipe_info = info_with_input(reading);
  // The writing end stays open until the query is done, so the pipe is still connected when it is
  // examined.
  CloseHandle(writing);
  // The standard input is shared by the whole process and at this point names a closed handle, so
  // it is put back before anything else uses it.
  SetStdHandle(STD_INPUT_HANDLE, saved);

  // Bit 7 (0x80) is what DOS sets for a device and leaves clear for a file; bit 2 (0x04) marks the
  // null device. A pipe has to count as a file here.
  EXPECT_EQ(null_info, 0x8084);
  EXPECT_EQ(file_info & 0x80, 0);
  EXPECT_EQ(pipe_info & 0x80, 0);
  const auto opened = run().dos.open("file.txt", pc::access::read);
  // For a file the low six bits hold the drive, 2 for C:, and bit 6 (0x40) says that it has not
  // been written to.
  EXPECT_EQ(run().dos.get_device_info(opened.value).value, 0x0042);
  run().dos.close(opened.value);
  EXPECT_EQ(run().dos.get_device_info(3).error, pc::dos_error::invalid_handle);
}

TEST_F(WindowsFiles, AReadOnlyFileIsNotWritten) {
  put("vornikin.dat", " 754.9333\r\n12:34:56\r\n");
  put("vornik.log", "old\r\n");
  SetFileAttributesW(L"vornikin.dat", FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(L"vornik.log", FILE_ATTRIBUTE_READONLY);
  // The refusal comes from the open itself, before anything is written, and leaves the contents
  // alone.
  EXPECT_EQ(error_of([&] { run().files.open("vornikin.dat", 1, -1, rt::file_mode::output); }),
            rt::error::path_file_access_error);
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::path_file_access_error);
  EXPECT_EQ(bytes("vornikin.dat"), " 754.9333\r\n12:34:56\r\n");
  EXPECT_EQ(bytes("vornik.log"), "old\r\n");
  // A file made read-only is written whole all the same, by the request that makes it.
  const auto made = run().dos.create("NEW.DAT", 0x01);
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(run().dos.write(made.value, reinterpret_cast<const std::uint8_t*>("abc"), 3).value, 3);
  run().dos.close(made.value);
  EXPECT_EQ(bytes("new.dat"), "abc");
  EXPECT_TRUE(GetFileAttributesW(L"new.dat") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WindowsFiles, AFileWithASecondNameIsReadButNotWritten) {
  put("vornik.log", "entry\r\n");
  ASSERT_TRUE(CreateHardLinkW(L"vornikin.dat", L"vornik.log", nullptr));
  // A hard link gives one file two equal names, so writing is refused through either of them, for
  // output and for append alike. Reading through the second name still works.
  EXPECT_EQ(error_of([&] { run().files.open("vornikin.dat", 1, -1, rt::file_mode::output); }),
            rt::error::path_file_access_error);
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::path_file_access_error);
  EXPECT_EQ(bytes("vornik.log"), "entry\r\n");
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  run().files.select_input(1);
  EXPECT_EQ(run().files.read_field(), "entry");
  run().files.close({});
}

TEST_F(WindowsFiles, ALinkIsNotFollowed) {
  put("elsewhere.txt", "elsewhere\r\n");
  CreateSymbolicLinkW(L"vornik.log", L"elsewhere.txt", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // INVALID_FILE_ATTRIBUTES has all bits set, so a missing link would pass the reparse-point test
  // alone; the second comparison catches that case.
  if (!(GetFileAttributesW(L"vornik.log") & FILE_ATTRIBUTE_REPARSE_POINT) ||
      GetFileAttributesW(L"vornik.log") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system made no symbolic link here (wine makes none, and a Windows user needs the "
                    "privilege or developer mode)";
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::path_file_access_error);
  // Unlike a hard link, a symbolic link is refused for reading as well.
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::input); }),
            rt::error::path_file_access_error);
  EXPECT_EQ(bytes("elsewhere.txt"), "elsewhere\r\n");
}

TEST_F(WindowsFiles, AnOutputFileIsReplacedWholeAtItsClose) {
  put("vornikin.dat", "old time-in\r\n");
  SetFileAttributesW(L"vornikin.dat", FILE_ATTRIBUTE_HIDDEN);
  // A new file left behind by a run that was killed is made anew.
  put("vornikin.dat.new", "left behind");
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  run().files.select_output(1);
  run().files.write_line("new time-in");
  run().files.select_output(1);
  run().files.write_line(std::string(600, 'n'));
  run().files.close({1});
  EXPECT_EQ(bytes("vornikin.dat"), "new time-in\r\n" + std::string(600, 'n') + "\r\n");
  // The .new file has taken the real name at the close, so neither it nor the stale one remains.
  // The hidden attribute has to be carried over from the replaced file.
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
  EXPECT_TRUE(GetFileAttributesW(L"vornikin.dat") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsFiles, AnOutputFileWhoseNewFileCannotBeMadeStaysAsItWas) {
  put("vornikin.dat", "old time-in\r\n");
  // Sharing mode 0 keeps everyone else from opening the .new name while this handle lives.
  const HANDLE held =
      CreateFileW(L"vornikin.dat.new", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Fewer tries keep the wait for the held file short.
  run().dos.file_handles().share_tries = 2;
  // The open and the write both succeed; the failure appears only at the close, and even then file
  // number 1 must end up free.
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  run().files.select_output(1);
  run().files.write_line("new time-in");
  EXPECT_EQ(error_of([&] { run().files.close({1}); }), rt::error::permission_denied);
  EXPECT_FALSE(run().files.is_open(1));
  CloseHandle(held);
  EXPECT_EQ(bytes("vornikin.dat"), "old time-in\r\n");
}

TEST_F(WindowsFiles, AnOutputFileThatCannotBeReplacedAtItsCloseStaysAsItWas) {
  put("vornikin.dat", "old time-in\r\n");
  run().dos.file_handles().share_tries = 2;
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  run().files.select_output(1);
  run().files.write_line("new time-in");
  // Another program that looks at the file and lets nobody rename it, there
  // past the close: the new file cannot take its name. (The error is the
  // system's: a sharing violation, or access denied as wine has it.)
  const HANDLE other = CreateFileW(L"vornikin.dat", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_NE(error_of([&] { run().files.close({1}); }), 0);
  EXPECT_FALSE(run().files.is_open(1));
  CloseHandle(other);
  EXPECT_EQ(bytes("vornikin.dat"), "old time-in\r\n");
  // The failed close also has to clear away the .new file it made.
  EXPECT_EQ(names(), std::vector<std::string>{"vornikin.dat"});
}

TEST_F(WindowsFiles, AFileHeldByAnotherProgramIsWaitedForOnceThenRefusedAsASharingViolation) {
  put("vornik.log", "held\r\n");
  const HANDLE other = CreateFileW(L"vornik.log", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  run().dos.file_handles().share_tries = 3;
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::append); }),
            rt::error::permission_denied);
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::input); }),
            rt::error::permission_denied);
  CloseHandle(other);
  // Found held once, it counts as held for the rest of the run: the run does
  // not wait for it a second time.
  EXPECT_EQ(error_of([&] { run().files.open("vornik.log", 1, -1, rt::file_mode::input); }),
            rt::error::permission_denied);
  // What was found held is remembered per run, so a fresh host_run gets at the file now that the
  // handle is closed.
  host_run next;
  test_support::write_file(next.files, "vornik.log", rt::file_mode::append, {"next"});
  EXPECT_EQ(bytes("vornik.log"), "held\r\nnext\r\n");
}

TEST_F(WindowsFiles, ReadersShareAFileAndKeepWritersOut) {
  put("vornikin.dat", " 754.9333\r\n12:34:56\r\n");
  run().files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  // A second run in the same process, with file numbers and handles of its own, stands in for
  // another program.
  host_run other;
  other.dos.file_handles().share_tries = 2;
  other.files.open("vornikin.dat", 2, -1, rt::file_mode::input);
  other.files.close({2});
  // Its own reader is closed by now, so the only thing that can refuse this open is the first
  // run's reader.
  EXPECT_EQ(error_of([&] { other.files.open("vornikin.dat", 2, -1, rt::file_mode::output); }),
            rt::error::permission_denied);
  run().files.close({});
  EXPECT_EQ(bytes("vornikin.dat"), " 754.9333\r\n12:34:56\r\n");
}

TEST_F(WindowsFiles, AFileEndsBelowFourGibibytes) {
  // A file a few bytes short of 4 GiB (sparse: nothing is written in between).
  const HANDLE h = CreateFileW(L"vornik.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  FILE_END_OF_FILE_INFO end{};
  // The file is 4294967285 bytes long, ten short of 0xFFFFFFFF. The entry needs 39 characters plus
  // CR LF, 41 bytes.
  end.EndOfFile.QuadPart = 0xFFFFFFFFLL - 10;
  ASSERT_TRUE(SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end));
  CloseHandle(h);
  run().files.open("vornik.log", 1, -1, rt::file_mode::append);
  run().files.select_output(1);
  run().files.write_line("an entry longer than the ten bytes left");
  // The write is accepted and the limit is met at the close. The size check after it shows that
  // not even the ten bytes that would fit were written.
  EXPECT_EQ(error_of([&] { run().files.close({1}); }), rt::error::disk_full);
  EXPECT_EQ(fs::file_size("vornik.log"), 0xFFFFFFFFull - 10);
}

TEST_F(WindowsFiles, OverlappingRunsLoseAndTearNoEntry) {
  constexpr int runs = 30;
  // Sized beforehand and each thread writes only its own element, so no lock is needed. A -1 left
  // over would mean a thread that never reported.
  std::vector<int> codes(runs, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([i, &codes] {
      int code = 0;
      // An exception that leaves a thread's function ends the whole process, so a run error is
      // turned into a code here and compared after the joins.
      try {
        // Every thread has a complete run of its own; what they contend for is the log on disk.
        host_run one;
        test_support::write_file(one.files, "vornik.log", rt::file_mode::append, {test_support::overlapping_entry(i)});
      } catch (const rt::run_error& e) {
        code = e.code;
      }
      codes[i] = code;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(codes, std::vector<int>(runs, 0));
  test_support::expect_every_entry_once_and_whole(bytes("vornik.log").value_or(""), runs);
}

}  // namespace
