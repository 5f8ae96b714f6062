// Sequential files on the simulated PC: the bytes on the disk, the fields read
// back, the DOS requests made, and every failure with what it leaves behind.
#include "rt/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/sim/computer.h"
#include "rt/error.h"
#include "run_steps.h"

namespace {

using pc::sim::fault;
using test_support::error_of;
namespace ah = pc::critical_ah;
namespace critical = pc::critical_code;
namespace dos_function = pc::dos_function;

// A stand-in for the run-time's critical-error trap: it notes what DOS handed
// it, lets the file service release what was interrupted, and leaves for good
// with 100h plus the critical error's code.
struct test_trap : pc::interrupt_code {
  // Holds the file service by reference, so the service has to outlive the trap. The fixture
  // ensures this by declaring the trap after the files.
  explicit test_trap(rt::files& f) : files(f) {}
  pc::critical_action critical_error(const pc::critical_error_info& info) override {
    seen.push_back(info);
    // The release comes before the throw because nothing after the throw runs. The interrupted
    // call is abandoned midway, so a handle it was busy with would otherwise stay open in the
    // simulated DOS, and the tests count open handles afterwards.
    files.release_interrupted();
    // The throw leaves through the DOS request and the file service, so no critical_action is
    // returned. The offset keeps the result apart from success: write-protected is code 0 in DOS's
    // INT 24h numbering and arrives as 100h, not as 0.
    throw rt::run_error{static_cast<std::uint16_t>(0x100 + info.code)};
  }
  rt::files& files;
  // Grows by one entry per critical error and is not emptied by the trap itself. A test that runs
  // several rows has to clear it between them.
  std::vector<pc::critical_error_info> seen;
};

// Turns one logged request into a short text, so that a whole exchange with DOS can be compared as
// a list of strings. The number after ">" is the result and the one after "!" the DOS error, both
// decimal: "write 512>0 !83" asked for 512 bytes, wrote none and failed with error 53h.
std::string brief(const pc::sim::request& r) {
  std::string s;
  switch (r.function) {
    case dos_function::open: s = "open " + std::to_string(r.argument); break;
    case dos_function::create: s = "create " + std::to_string(r.argument); break;
    case dos_function::read: s = "read " + std::to_string(r.argument) + ">" + std::to_string(r.result); break;
    case dos_function::write: s = "write " + std::to_string(r.argument) + ">" + std::to_string(r.result); break;
    // The seek method comes first: 0 counts from the start of the file, 1 from the current
    // position, 2 from the end. "seek 2 0>21" thus goes to the end of a file of 21 bytes, and
    // "seek 1 0>10" moves nothing and reports position 10.
    case dos_function::seek:
      s = "seek " + std::to_string(r.method) + " " + std::to_string(r.argument) + ">" + std::to_string(r.result);
      break;
    case dos_function::close: s = "close"; break;
    case dos_function::get_device_info: s = "info"; break;
    case dos_function::current_drive: s = "drive"; break;
    case dos_function::current_directory: s = "directory"; break;
    case dos_function::get_extended_error: s = "extended"; break;
    case dos_function::get_version: s = "version"; break;
    // A request without a name of its own still appears by number, so an unexpected one makes a
    // list comparison fail instead of slipping through.
    default: s = "function " + std::to_string(r.function);
  }
  if (r.error) s += " !" + std::to_string(r.error);
  return s;
}

// Googletest builds a new fixture for each test, so tests share no disk, request log or open file.
// Rows inside one test do share them, which is why the table-driven tests reset the disk, and
// where needed the log, between rows.
class files_test : public ::testing::Test {
 protected:
  // Names without a path resolve against C:\WORK, so the directory has to be set before the first
  // open. Vector 24h is where DOS looks for the critical-error handler. Pointing it at the trap
  // turns a critical error into a thrown run_error, unless a test replaces the vector.
  files_test() {
    disk.set_current_directory("C:\\WORK");
    dos.vectors.set(0x24, pc::vector{pc::far_ptr{0x2000, 0x0100}, &trap});
  }

  // Runs a whole open, write and close on file number 1 of the fixture's service, as the request
  // lists below show. An empty list of lines still opens and closes the file.
  void write_file(std::string_view name, std::int16_t mode, const std::vector<std::string>& lines) {
    test_support::write_file(files, name, mode, lines);
  }

  // The argument is the log's size noted before the step under test. Clearing the log in between
  // makes that index stale, and the loop may then return an empty or shortened list.
  std::vector<std::string> requests_since(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < dos.requests.size(); ++i) out.push_back(brief(dos.requests[i]));
    return out;
  }

  // The bytes of a file in the current directory, or "<none>".
  std::string bytes(std::string_view name) const { return disk.file(name).value_or("<none>"); }

  // Declaration order matters from here to the trap. The two references bind to parts of the
  // computer, the file service is built on the DOS and the text space, and the trap on the file
  // service. Destruction runs backwards, so the service goes while its DOS and text space still
  // exist.
  pc::sim::computer sim;
  pc::sim::dos& dos = sim.dos;
  // Tests assign a fresh disk through this reference. That replaces the contents in place, so the
  // simulated DOS goes on using the same object. It also drops the current directory and pending
  // faults along with the files.
  pc::sim::disk& disk = sim.dos.disk;
  rt::text_space space;
  rt::files files{dos, space};
  test_trap trap{files};
};

// --- Bytes on the disk --------------------------------------------------------------

TEST_F(files_test, LinesEndWithCrLfAndNothingElseIsWritten) {
  write_file("vornikin.dat", rt::file_mode::output, {"abc", "12:34:56"});
  EXPECT_EQ(bytes("VORNIKIN.DAT"), "abc\r\n12:34:56\r\n");
  // Three characters and eight, each with CR LF: 3 + 2 + 8 + 2 = 15. No end-of-file byte 1Ah is
  // added.
  EXPECT_EQ(bytes("VORNIKIN.DAT").size(), 15u);

  write_file("empty.txt", rt::file_mode::output, {""});
  EXPECT_EQ(bytes("EMPTY.TXT"), "\r\n");

  // Every byte value goes out unchanged, a line is never broken, and lines
  // longer than the buffer go out in buffer-sized writes.
  std::string all;
  // The set includes NUL, CR, LF, the quote and 1Ah, which are special when a field is read but go
  // out like other bytes. Three such lines make 3 * 258 = 774 bytes, more than one buffer of 512.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  write_file("long.txt", rt::file_mode::output, {all, all, all});
  EXPECT_EQ(bytes("LONG.TXT"), all + "\r\n" + all + "\r\n" + all + "\r\n");
  EXPECT_EQ(disk.files_open(), 0u);

  // A line longer than the buffer: the one truncation of the file comes
  // before its first buffer write, and never again.
  const std::string longer(1100, 'x');
  // The old file is longer than the new 1102 bytes, so a missing truncation would leave a tail of
  // "o" behind the line.
  disk.put_file("LONGER.TXT", std::string(2000, 'o'));
  const std::size_t from = dos.requests.size();
  write_file("longer.txt", rt::file_mode::output, {longer});
  std::vector<std::string> writes;
  for (std::size_t i = from; i < dos.requests.size(); ++i)
    if (dos.requests[i].function == dos_function::write) writes.push_back(brief(dos.requests[i]));
  // A DOS write of zero bytes cuts the file at the pointer, here at 0. The 1100 characters and CR
  // LF then go out as 512 + 512 + 78 = 1102 bytes, the last part at the close.
  EXPECT_EQ(writes, (std::vector<std::string>{"write 0>0", "write 512>512", "write 512>512", "write 78>78"}));
  EXPECT_EQ(bytes("LONGER.TXT"), longer + "\r\n");
}

TEST_F(files_test, OutputLeavesAnExistingFileUntouchedUntilItsFirstBufferWrite) {
  const std::string old(1000, 'o');
  disk.put_file("VORNIKIN.DAT", old);
  files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  files.select_output(1);
  files.write_line("new");
  // The five bytes of "new" and its CR LF fit in the buffer, so nothing has gone to DOS yet and
  // the old contents still stand.
  EXPECT_EQ(bytes("VORNIKIN.DAT"), old);
  files.close({1});
  EXPECT_EQ(bytes("VORNIKIN.DAT"), "new\r\n");

  disk.put_file("VORNIKIN.DAT", old);
  files.open("vornikin.dat", 1, -1, rt::file_mode::output);
  EXPECT_EQ(bytes("VORNIKIN.DAT"), old);
  files.close({1});
  // Without a line written there is no data write, yet the close still truncates. Opening for
  // output and closing again therefore empties an existing file.
  EXPECT_EQ(bytes("VORNIKIN.DAT"), "");
}

// Writing starts at the first byte of the run of 1Ah that ends the file, searched for no further
// back than 128 bytes. A 1Ah with other data after it does not count, and without a trailing run
// writing starts at the end. The old bytes past the new line are not cut off.
TEST_F(files_test, AppendStartsAtTheTrailing1AhBytesAmongTheLast128) {
  std::string early_1a(300, 'a');
  early_1a[100] = '\x1A';
  std::string late_1a(1000, 'b');
  late_1a[950] = '\x1A';
  // The run starts at offset 5. "X" and CR LF cover three of its eleven bytes, so eight stay
  // behind the new line.
  const std::string eleven = "abc\r\n" + std::string(11, '\x1A');
  // The search window starts at 200 - 128 = 72, so writing starts there although the run reaches
  // back to 0. The line covers 72 to 74, and 200 - 75 = 125 bytes of 1Ah stay behind it.
  const std::string two_hundred(200, '\x1A');
  // 204 bytes with 1Ah at 200 and 203. The "cc" after the first one rules it out, so the line goes
  // over the byte at 203.
  const std::string a_then_cc = std::string(200, 'a') + "\x1A" + "cc" + "\x1A";
  // Exactly 128 bytes, which makes the 1Ah the first byte the search looks at. It is followed by
  // data, so the line still goes to the end.
  const std::string b_after = "\x1A" + std::string(127, 'b');
  struct row {
    const char* what;
    // No value means that the file does not exist, which is a different case from an empty file.
    std::optional<std::string> before;
    std::string after;
  } rows[] = {
      {"missing file", std::nullopt, "X\r\n"},
      {"empty file", "", "X\r\n"},
      {"ends CR LF 1Ah", "abc\r\n\x1A", "abc\r\nX\r\n"},
      {"1Ah before the last 128 bytes", early_1a, early_1a + "X\r\n"},
      {"1Ah among the last 128, data after it", late_1a, late_1a + "X\r\n"},
      {"eleven 1Ah", eleven, "abc\r\nX\r\n" + std::string(8, '\x1A')},
      {"200 1Ah", two_hundred, std::string(72, '\x1A') + "X\r\n" + std::string(125, '\x1A')},
      {"a line after an old 1Ah",
       "e1\r\n\x1A"
       "e2\r\n",
       "e1\r\n\x1A"
       "e2\r\nX\r\n"},
      {"1Ah, cc, 1Ah", a_then_cc, a_then_cc.substr(0, 203) + "X\r\n"},
      {"1Ah then 127 b", b_after, b_after + "X\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.before) disk.put_file("VORNIK.LOG", *r.before);
    write_file("vornik.log", rt::file_mode::append, {"X"});
    EXPECT_EQ(bytes("VORNIK.LOG"), r.after);
    // Opened for append and closed without a line, a file stays as it was.
    if (r.before) {
      // The first half of the row changed the file, so the old bytes are put back before the open
      // and close without a line.
      disk.put_file("VORNIK.LOG", *r.before);
      write_file("vornik.log", rt::file_mode::append, {});
      EXPECT_EQ(bytes("VORNIK.LOG"), *r.before);
    }
    // The next row must not find this row's log. The fresh disk has lost the current directory
    // too, so it is set again.
    disk = pc::sim::disk{};
    disk.set_current_directory("C:\\WORK");
  }
}

// --- Read field ------------------------------------------------------------------------

TEST_F(files_test, ReadFieldCutsLinesIntoFields) {
  // Longer than the 512-byte buffer, so the field has to be put together from two buffer fills.
  const std::string long_line(600, 'a');
  // The rows pin down where a field ends and what is swallowed behind it. In the row "\"q\"  x,y"
  // the quote closes the first field, the blanks after it are dropped, x begins the second field
  // and the comma ends it, which leaves y for the third.
  struct row {
    const char* what;
    // The row with NUL bytes passes its length, 10, to the string. Without it the literal would
    // end at its first NUL and the row would test a single "a".
    std::string file;
    std::vector<std::string> fields;  // then 62 "Input past end of file"
  } rows[] = {
      {"leading blank dropped, CR LF consumed", " 754.9333\r\n12:34:56\r\n", {"754.9333", "12:34:56"}},
      {"trailing blanks go, tabs stay", "ab \t  \r\nc\r\n", {"ab \t", "c"}},
      {"one line", "one\r\n", {"one"}},
      {"empty file", "", {}},
      {"CR LF alone", "\r\nx\r\n", {"", "x"}},
      {"blanks then CR LF", "   \r\n", {""}},
      {"comma", "1,2\r\n", {"1", "2"}},
      {"quoted field", "\"a, b \"\r\nz\r\n", {"a, b ", "z"}},
      {"quoted field runs across lines", "\"a\r\nb\"\r\n", {"a\r\nb"}},
      {"quoted field to the end of the data", "\"abc", {"abc"}},
      {"byte after the closing quote begins the next field", "\"q\"  x,y\r\n", {"q", "x", "y"}},
      {"quoted field then comma", "\"q\" ,r", {"q", "r"}},
      {"LF alone is no line end", "754.9333\n12:34:56\n", {"754.933312:34:56"}},
      {"LFs and one CR after them are dropped", "a\n\n\r\rb\r\n", {"a", "b"}},
      {"1Ah ends the data",
       "123\r\n\x1A"
       "456\r\n",
       {"123"}},
      {"NUL dropped", std::string("a\0b\r\n\"c\0d\"", 10), {"ab", "cd"}},
      {"CR then another byte: the byte begins the next field", "a\rb\r\n", {"a", "b"}},
      {"leading tab trimmed, then a quote", "\t\"x\" y\r\n", {"x"}},
      {"field across the buffer end", long_line + "\r\nb\r\n", {long_line, "b"}},
      {"no line end at the end", "abc", {"abc"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    disk.put_file("F.DAT", r.file);
    files.open("f.dat", 1, -1, rt::file_mode::input);
    for (const auto& expected : r.fields) {
      // Each field is read as an input statement of its own: select, read, end. What the file
      // service remembers between fields, such as a swallowed comma or the unread part of the
      // buffer, therefore has to last beyond the statement.
      files.select_input(1);
      EXPECT_EQ(files.read_field(), expected);
      files.end_input_statement();
    }
    files.select_input(1);
    // A row also fails if it lists too few fields, since this read would then return one instead
    // of raising the error.
    EXPECT_EQ(error_of([&] { files.read_field(); }), rt::error::input_past_end);
    // A failed read does not end the statement by itself here. The test ends it before selecting
    // the file again.
    files.end_input_statement();
    // Past the end every read fails again, and the file stays open.
    files.select_input(1);
    EXPECT_EQ(error_of([&] { files.read_field(); }), rt::error::input_past_end);
    EXPECT_TRUE(files.is_open(1));
    // The error left the file open, so number 1 has to be freed for the next row's open.
    files.close({1});
  }
}

TEST_F(files_test, AFieldIsNoLongerThanTheLongestText) {
  // The line end is not part of the field, so a line of exactly the longest length still fits.
  disk.put_file("BIG.DAT", std::string(rt::max_text_length, 'z') + "\r\n");
  files.open("big.dat", 1, -1, rt::file_mode::input);
  files.select_input(1);
  EXPECT_EQ(files.read_field().size(), rt::max_text_length);
  files.close({});

  // One byte more raises an error instead of returning a shortened field.
  disk.put_file("BIG.DAT", std::string(rt::max_text_length + 1, 'z'));
  files.open("big.dat", 1, -1, rt::file_mode::input);
  files.select_input(1);
  EXPECT_EQ(error_of([&] { files.read_field(); }), rt::error::illegal_function_call);
}

// --- The DOS requests --------------------------------------------------------------------

TEST_F(files_test, TheTimeInFileCostsOneTruncationOneDataWriteAndOneRead) {
  const std::size_t from = dos.requests.size();
  write_file("vornikin.dat", rt::file_mode::output, {" 754.9333", "12:34:56"});
  // The open for writing (access 1) fails with error 2, file not found, so the file is created,
  // closed and opened again. Both lines wait in the buffer until the close. That writes zero bytes
  // to truncate, then 9 + 2 + 8 + 2 = 21 bytes at once, and seeks to the end before it closes the
  // handle.
  EXPECT_EQ(requests_since(from),
            (std::vector<std::string>{"drive", "directory", "open 1 !2", "create 0", "close", "open 1", "info",
                                      "write 0>0", "write 21>21", "seek 2 0>21", "close"}));
  // The third request is the first open. Its path was built from the answers to the drive and
  // directory requests before it, and the name is in upper case.
  EXPECT_EQ(dos.requests[from + 2].path, "C:\\WORK\\VORNIKIN.DAT");

  const std::size_t reading = dos.requests.size();
  files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  for (const char* expected : {"754.9333", "12:34:56"}) {
    files.select_input(1);
    EXPECT_EQ(files.read_field(), expected);
    files.end_input_statement();
  }
  files.close({1});
  // One read of 512 brings in all 21 bytes, and the second field comes out of the buffer. No
  // further read asks for the end, because nobody reads past the second field.
  EXPECT_EQ(requests_since(reading),
            (std::vector<std::string>{"drive", "directory", "open 0", "info", "read 512>21", "close"}));
}

TEST_F(files_test, AppendPositioningReadsThroughTheBufferFromAt128BytesBeforeTheEnd) {
  // Opens a log of the given size with 1Ah at the given offsets and returns the seeks, then the
  // reads. The two groups are filtered from the log one after the other, so the result does not
  // show how they interleave.
  const auto positioning = [this](std::size_t size, std::vector<std::size_t> marks) {
    std::string file(size, 'p');
    for (const std::size_t at : marks) file[at] = '\x1A';
    disk.put_file("VORNIK.LOG", file);
    files.open("vornik.log", 1, -1, rt::file_mode::append);
    std::vector<std::string> seen;
    for (const auto& r : dos.requests_of(dos_function::seek)) seen.push_back(brief(r));
    for (const auto& r : dos.requests_of(dos_function::read)) seen.push_back(brief(r));
    // The requests are collected before this close, which makes a seek of its own. The log is
    // cleared afterwards because the filter looks at the whole log, and the next call would
    // otherwise see these requests again.
    files.close({1});
    dos.requests.clear();
    return seen;
  };
  // Expected: the seek to the end, one seek before each byte and one at the
  // end, the seek to where writing starts; then the reads: one that brings in
  // the rest, one that finds the end.
  const auto expected = [](std::size_t size, std::size_t start) {
    // For 300 bytes the window starts at 172. For 50 bytes the whole file is the window and the
    // subtraction must not wrap below zero.
    const std::size_t window = size > 128 ? size - 128 : 0;
    std::vector<std::string> v{"seek 2 0>" + std::to_string(size)};
    // The end itself is included, so a window of 128 bytes takes 129 seeks: 172 to 300 for a file
    // of 300 bytes.
    for (std::size_t o = window; o <= size; ++o) v.push_back("seek 0 " + std::to_string(o) + ">" + std::to_string(o));
    v.push_back("seek 0 " + std::to_string(start) + ">" + std::to_string(start));
    // For 300 bytes this is "read 512>128". A single read fills the buffer with the rest of the
    // file, although there is a seek for each byte.
    v.push_back("read 512>" + std::to_string(size - window));
    v.push_back("read 512>0");
    return v;
  };
  // The 1Ah at 100 lies before the window, which starts at 172, and is not found. The one at 250
  // in the next case is inside it but has data behind it. Both logs are continued at 300.
  EXPECT_EQ(positioning(300, {100}), expected(300, 300));
  EXPECT_EQ(positioning(300, {250}), expected(300, 300));
  EXPECT_EQ(positioning(300, {297, 298, 299}), expected(300, 297));
  // The 1Ah at 250 is followed by data and does not count, while 298 and 299 reach the end, so
  // writing starts at 298.
  EXPECT_EQ(positioning(300, {250, 298, 299}), expected(300, 298));
  EXPECT_EQ(positioning(50, {}), expected(50, 50));
  // The seek to the end reports 0, and with nothing to search neither another seek nor a read
  // follows.
  EXPECT_EQ(positioning(0, {}), std::vector<std::string>{"seek 2 0>0"});
  // A long log costs what a short one does.
  EXPECT_EQ(positioning(1 << 20, {}).size(), positioning(1000, {}).size());
}

// --- Open ------------------------------------------------------------------------------------

TEST_F(files_test, OpenChecksItsArgumentsBeforeAskingDos) {
  // Keeps number 2 and the name A.DAT in use for the rows below.
  files.open("a.dat", 2, -1, rt::file_mode::output);
  struct row {
    const char* what;
    std::string name;
    // The rows spell the modes as numbers: 1 is input, 2 is output and 8 is append. A length of -1
    // passes the check, while 0 and -2 are refused.
    std::int16_t number, length, mode;
    std::uint16_t error;
  } rows[] = {
      {"empty name", "", 1, -1, 1, rt::error::bad_file_name_or_number},
      {"file number 0", "b.dat", 0, -1, 1, rt::error::bad_file_name_or_number},
      {"file number 256", "b.dat", 256, -1, 1, rt::error::bad_file_name_or_number},
      {"file number in use", "b.dat", 2, -1, 1, rt::error::file_already_open},
      {"record length 0", "b.dat", 1, 0, 1, rt::error::illegal_function_call},
      {"record length -2", "b.dat", 1, -2, 1, rt::error::illegal_function_call},
      {"same file for output", "A.DAT", 1, -1, 2, rt::error::file_already_open},
      {"same file for append", "a.dat", 1, -1, 8, rt::error::file_already_open},
  };
  // Counted after a.dat is open, so any open request made by a row shows as a difference. Drive
  // and directory requests are not counted.
  const std::size_t opens = dos.requests_of(dos_function::open).size();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(error_of([&] { files.open(r.name, r.number, r.length, r.mode); }), r.error);
    EXPECT_EQ(dos.requests_of(dos_function::open).size(), opens);
    EXPECT_FALSE(files.is_open(1));
  }
  // The same file may be open twice for input.
  disk.put_file("C.DAT", "c");
  files.open("c.dat", 3, -1, rt::file_mode::input);
  files.open("C.dat", 4, -1, rt::file_mode::input);

  // The full path cannot be built without the current directory, so the failure of this request
  // ends the open with an error of its own.
  disk.add_fault({.function = dos_function::current_directory, .error = pc::dos_error::invalid_drive});
  EXPECT_EQ(error_of([&] { files.open("d.dat", 5, -1, rt::file_mode::input); }), rt::error::device_unavailable);
}

TEST_F(files_test, OpenFailuresRaiseTheirErrorAndLeaveNoRecordAndNoHandle) {
  using namespace rt::error;
  // Short names for the DOS codes that the faults inject. The run-time errors expected in return
  // come from rt::error, so not_found in a row is what DOS answers and file_not_found is what the
  // program gets to see.
  constexpr std::uint16_t not_found = pc::dos_error::file_not_found, no_path = pc::dos_error::path_not_found,
                          denied = pc::dos_error::access_denied, handles = pc::dos_error::too_many_open_files,
                          sharing = pc::dos_error::sharing_violation, lock = pc::dos_error::lock_violation,
                          no_entry = pc::dos_error::cannot_make_directory_entry;
  // The count tells the opens of one call apart. For a missing file the second open is the reopen
  // after the create. For an append to an existing file it is the write-only retry, and after a
  // refused reopen that retry is the third. The extended code is what DOS gives when asked for
  // details of the error.
  const auto open = [](int nth, std::uint16_t e, std::uint16_t ext = 0) {
    return fault{.function = dos_function::open, .nth = nth, .error = e, .extended = ext};
  };
  const auto create = [](std::uint16_t e, std::uint16_t ext = 0) {
    return fault{.function = dos_function::create, .error = e, .extended = ext};
  };
  struct row {
    const char* what;
    std::int16_t mode;
    // Whether T.DAT is on the disk beforehand. This decides if the open takes the create path: in
    // the output and append rows without the file, the first open finds nothing and a create
    // follows.
    bool exists;
    std::vector<fault> faults;
    std::uint16_t error;
    // The version changes the meaning of the same DOS answer. Access denied with a sharing
    // violation behind it becomes permission denied from 3.0 on, but path/file access error on
    // 2.x, where the extended error is not available.
    pc::dos_version dos = {6, 0};
  } rows[] = {
      {"input: not found", 1, false, {}, file_not_found},
      {"input: path not found", 1, true, {open(1, no_path)}, path_not_found},
      {"input: sharing violation", 1, true, {open(1, denied, sharing)}, permission_denied},
      {"input: lock violation", 1, true, {open(1, denied, lock)}, permission_denied},
      {"input: access denied", 1, true, {open(1, denied)}, path_file_access_error},
      {"input: sharing on DOS 2", 1, true, {open(1, denied, sharing)}, path_file_access_error, {2, 0}},
      // DOS 3.0 is the first to tell a sharing violation.
      {"input: sharing on DOS 2.10", 1, true, {open(1, denied, sharing)}, path_file_access_error, {2, 10}},
      {"input: sharing on DOS 3.0", 1, true, {open(1, denied, sharing)}, permission_denied, {3, 0}},
      {"input: other", 1, true, {open(1, handles)}, file_not_found},
      {"output: path not found", 2, true, {open(1, no_path)}, path_not_found},
      {"output: sharing violation", 2, true, {open(1, denied, sharing)}, permission_denied},
      {"output: access denied", 2, true, {open(1, denied)}, path_file_access_error},
      {"output: other", 2, true, {open(1, handles)}, too_many_files},
      {"output: create, no entry", 2, false, {create(denied, no_entry)}, too_many_files},
      {"output: create, denied", 2, false, {create(denied)}, path_file_access_error},
      {"output: create, denied on DOS 2", 2, false, {create(denied)}, too_many_files, {2, 0}},
      {"output: create, denied on DOS 2.10", 2, false, {create(denied)}, too_many_files, {2, 10}},
      {"output: create, denied on DOS 3.0", 2, false, {create(denied)}, path_file_access_error, {3, 0}},
      {"output: create, not found", 2, false, {create(not_found)}, file_not_found},
      {"output: create, other", 2, false, {create(handles)}, too_many_files},
      {"output: reopen, sharing", 2, false, {open(2, denied, sharing)}, permission_denied},
      {"output: reopen, not found", 2, false, {open(2, not_found)}, file_not_found},
      {"output: reopen, path not found", 2, false, {open(2, no_path)}, too_many_files},
      {"output: reopen, other", 2, false, {open(2, handles)}, too_many_files},
      {"append: path not found", 8, true, {open(1, no_path)}, path_not_found},
      {"append: other", 8, true, {open(1, handles)}, path_file_access_error},
      {"append: write-only retry succeeds", 8, true, {open(1, denied)}, path_file_access_error},
      {"append: retry, sharing", 8, true, {open(1, denied), open(2, denied, sharing)}, permission_denied},
      {"append: retry, lock", 8, true, {open(1, denied), open(2, denied, lock)}, permission_denied},
      {"append: retry, denied", 8, true, {open(1, denied), open(2, denied)}, path_file_access_error},
      {"append: retry, path not found", 8, true, {open(1, denied), open(2, no_path)}, path_not_found},
      {"append: retry, other", 8, true, {open(1, denied), open(2, handles)}, path_file_access_error},
      {"append: create, no entry", 8, false, {create(denied, no_entry)}, too_many_files},
      {"append: create, denied", 8, false, {create(denied)}, path_file_access_error},
      {"append: create, not found", 8, false, {create(not_found)}, file_not_found},
      {"append: create, other", 8, false, {create(handles)}, path_file_access_error},
      {"append: reopen, not found", 8, false, {open(2, not_found)}, file_not_found},
      {"append: reopen, other", 8, false, {open(2, handles)}, path_file_access_error},
      {"append: reopen denied, retry succeeds", 8, false, {open(2, denied)}, path_file_access_error},
      {"append: reopen denied, retry sharing",
       8,
       false,
       {open(2, denied), open(3, denied, sharing)},
       permission_denied},
      // A file that vanishes again after its create is not found, not created twice.
      {"append: reopen denied, retry not found", 8, false, {open(2, denied), open(3, not_found)}, file_not_found},
      {"append: reopen denied, retry path not found", 8, false, {open(2, denied), open(3, no_path)}, path_not_found},
      {"append: reopen denied, retry other", 8, false, {open(2, denied), open(3, handles)}, path_file_access_error},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The faults belong to the disk, so it has to be replaced before they are added. This also
    // drops a fault that the previous row did not use up.
    disk = pc::sim::disk{};
    disk.set_current_directory("C:\\WORK");
    if (r.exists) disk.put_file("T.DAT", "old\r\n");
    // The version belongs to the DOS, not to the disk, and outlives the reset above. It is set for
    // every row so that a row on 2.x does not affect the next one.
    dos.version = r.dos;
    // The check for extended-error requests at the end of the loop looks at the whole log, so the
    // log must hold this row alone.
    dos.requests.clear();
    for (const auto& f : r.faults) disk.add_fault(f);
    EXPECT_EQ(error_of([&] { files.open("t.dat", 1, -1, r.mode); }), r.error);
    EXPECT_FALSE(files.is_open(1));
    // A failure after a successful create or reopen must give back the handle too, not just leave
    // the file number free.
    EXPECT_EQ(disk.files_open(), 0u);
    if (r.exists) {
      // No failed open touches the contents, not even for output, since the truncation waits for
      // the first buffer write or the close.
      EXPECT_EQ(bytes("T.DAT"), "old\r\n");
    } else if (r.mode == rt::file_mode::input) {
      // The output and append rows are left out here because a failure after the create may leave
      // a new, empty file behind.
      EXPECT_EQ(bytes("T.DAT"), "<none>");
    }
    // DOS before 3.0 is never asked for the extended error.
    if (r.dos.major < 3) {
      EXPECT_TRUE(dos.requests_of(dos_function::get_extended_error).empty());
    }
  }
}

TEST_F(files_test, AppendAfterAFailedWriteOnlyRetryCreatesAndOpensWriteOnly) {
  // Refuses the first open, which asks for reading and writing, as an append does to search for
  // the trailing 1Ah.
  disk.add_fault({.function = dos_function::open, .error = pc::dos_error::access_denied});
  const std::size_t from = dos.requests.size();
  files.open("new.log", 1, -1, rt::file_mode::append);
  files.select_output(1);
  files.write_line("X");
  files.close({1});
  EXPECT_EQ(bytes("NEW.LOG"), "X\r\n");
  // Access 2 is refused with error 5, the retry with access 1 finds no file, and the file is
  // created and opened again with access 1. A write-only handle is enough here: the new file is
  // empty, so positioning stops after the seek to the end and reads nothing.
  EXPECT_EQ(requests_since(from),
            (std::vector<std::string>{"drive", "directory", "open 2 !5", "open 1 !2", "create 0", "close", "open 1",
                                      "info", "seek 2 0>0", "write 3>3", "seek 2 0>3", "close"}));
}

TEST_F(files_test, NoRoomForTheBufferGivesOutOfMemoryAndClosesTheHandle) {
  // Room for one buffer of 512 bytes, with 88 left over. The second open therefore gets its DOS
  // handle but no buffer.
  rt::text_space small(600);
  rt::files tight(dos, small);
  tight.open("a.dat", 1, -1, rt::file_mode::output);
  EXPECT_EQ(small.room(), 600u - 512u);
  EXPECT_EQ(error_of([&] { tight.open("b.dat", 2, -1, rt::file_mode::output); }), rt::error::out_of_memory);
  EXPECT_FALSE(tight.is_open(2));
  // The one handle left belongs to a.dat. The handle of the failed open has been closed.
  EXPECT_EQ(disk.files_open(), 1u);
  tight.close({});
  // The close gives the buffer's room back, so a program may open and close files repeatedly in
  // the same space.
  EXPECT_EQ(small.room(), 600u);
  EXPECT_EQ(disk.files_open(), 0u);

  // The buffer may take the room to its last byte.
  const struct {
    std::size_t room;
    std::uint16_t error;
  } rooms[] = {{512, 0}, {511, rt::error::out_of_memory}};
  for (const auto& c : rooms) {
    SCOPED_TRACE(c.room);
    rt::text_space exact(c.room);
    rt::files f(dos, exact);
    EXPECT_EQ(error_of([&] { f.open("c.dat", 1, -1, rt::file_mode::output); }), c.error);
    EXPECT_EQ(f.is_open(1), c.error == 0);
    EXPECT_EQ(exact.room(), c.error == 0 ? 0u : c.room);
    f.close({});
    EXPECT_EQ(disk.files_open(), 0u);
  }
}

TEST_F(files_test, TheHandleLimitOfDosBoundsTheFilesOpen) {
  disk.handle_table = 7;  // handles 5 and 6 for files
  files.open("a.dat", 1, -1, rt::file_mode::output);
  files.open("b.dat", 2, -1, rt::file_mode::output);
  EXPECT_EQ(error_of([&] { files.open("c.dat", 3, -1, rt::file_mode::output); }), rt::error::too_many_files);
  disk.put_file("D.DAT", "d");
  // The same shortage of handles gives a different error for an append than for output, as the
  // "other" rows of the table above also expect.
  EXPECT_EQ(error_of([&] { files.open("d.dat", 3, -1, rt::file_mode::append); }), rt::error::path_file_access_error);
  // A full directory refuses the entry of a new file.
  files.close({});
  // The limit is set to the number of files already there, which leaves no entry free. Closing the
  // files first made their handles available, so the error here comes from the directory.
  disk.directory_entries = disk.list().size();
  EXPECT_EQ(error_of([&] { files.open("e.dat", 3, -1, rt::file_mode::output); }), rt::error::too_many_files);
  // Another program holding the file.
  disk.hold("D.DAT", pc::dos_error::lock_violation);
  // D.DAT exists and handles are free, so the refusal comes from the other program's hold alone.
  EXPECT_EQ(error_of([&] { files.open("d.dat", 3, -1, rt::file_mode::input); }), rt::error::permission_denied);
  EXPECT_EQ(disk.files_open(), 0u);
}

// --- Selections ----------------------------------------------------------------------------

TEST_F(files_test, SelectionChecks) {
  disk.put_file("IN.DAT", "x\r\n");
  files.open("in.dat", 1, -1, rt::file_mode::input);
  files.open("out.dat", 2, -1, rt::file_mode::output);
  files.open("app.dat", 3, -1, rt::file_mode::append);
  using namespace rt::error;
  // The refused selections come first and the accepted ones last, because the checks after the
  // loop use what the last rows leave selected: output to number 3 and input from number 1.
  struct row {
    bool output;
    std::int16_t number;
    std::uint16_t error;
  } rows[] = {
      {true, 0, bad_file_name_or_number},
      {true, 256, bad_file_name_or_number},
      {true, 9, bad_file_name_or_number},
      {true, 1, bad_file_mode},
      {false, 2, input_past_end},
      {false, 3, input_past_end},
      {false, -1, bad_file_name_or_number},
      {true, 2, 0},
      {true, 3, 0},
      {false, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.number) + (r.output ? " output" : " input"));
    EXPECT_EQ(error_of([&] { r.output ? files.select_output(r.number) : files.select_input(r.number); }), r.error);
  }
  // Selecting number 1 for input in the last row did not undo the output selection made before it.
  EXPECT_TRUE(files.output_selected());
  files.write_line("y");
  // Writing a line ends the output selection, so each line needs a select_output of its own.
  EXPECT_FALSE(files.output_selected());
  // Drops the input selection of number 1, which no read has used, before the file is closed.
  files.end_selections();
  // Number 7 is not open. Closing it raises nothing and does not keep the other numbers in the
  // list from being closed.
  files.close({7, 1, 2});
  EXPECT_TRUE(files.is_open(3));
  EXPECT_FALSE(files.is_open(1) || files.is_open(2));
  // An empty list closes every file that is still open, here number 3.
  files.close({});
  EXPECT_EQ(disk.files_open(), 0u);
  // Number 2 was selected first, then number 3 in its place. The line "y" went to number 3 and
  // left this file empty.
  EXPECT_EQ(bytes("OUT.DAT"), "");
}

// --- Read, write and close failures ----------------------------------------------------------

TEST_F(files_test, ReadWriteAndCloseFailuresRaiseTheirErrorAndStateWhatSurvives) {
  using namespace rt::error;
  constexpr std::uint16_t denied = pc::dos_error::access_denied, sharing = pc::dos_error::sharing_violation;
  // The call that has to fail. The switch below brings the file service to just before that call
  // on a fresh disk.
  enum class step { read_field, write_line, close, append_open };
  struct row {
    const char* what;
    step at;
    // Empty in the rows that fill the disk, where free_bytes causes the failure. For output the
    // first write is the truncation, so a fault at the second write hits the data.
    std::vector<fault> faults;
    std::uint16_t error;
    // A failed read or buffer write leaves the file open, while a full disk closes it even in
    // write line. Failures at the close or during the open for append leave neither a record nor a
    // handle.
    bool stays_open;
    std::string after;  // the file's bytes afterwards
    // Room on the disk beyond the files there. In "disk fills at close" the truncation first gives
    // back the 3 bytes of "old" to the 2 free ones, so 5 of the 6 bytes of "line" and CR LF get
    // out: "line\r".
    std::optional<std::size_t> free_bytes = std::nullopt;
  } rows[] = {
      {"read fails: sharing",
       step::read_field,
       {{.function = dos_function::read, .error = denied, .extended = sharing}},
       permission_denied,
       true,
       "in\r\n"},
      {"read fails",
       step::read_field,
       {{.function = dos_function::read, .error = denied}},
       path_file_access_error,
       true,
       "in\r\n"},
      {"buffer write in write line fails",
       step::write_line,
       {{.function = dos_function::write, .nth = 2, .error = denied}},
       path_file_access_error,
       true,
       ""},
      {"disk fills in write line", step::write_line, {}, disk_full, false, std::string(100, 'w'), 100},
      {"truncating write at close fails",
       step::close,
       {{.function = dos_function::write, .error = denied, .extended = sharing}},
       permission_denied,
       false,
       "old"},
      {"data write at close fails",
       step::close,
       {{.function = dos_function::write, .nth = 2, .error = denied}},
       path_file_access_error,
       false,
       ""},
      {"disk fills at close", step::close, {}, disk_full, false, "line\r", 2},
      {"short write at close",
       step::close,
       {{.function = dos_function::write, .nth = 2, .count = 3}},
       disk_full,
       false,
       "lin"},
      {"seek at close fails",
       step::close,
       {{.function = dos_function::seek, .error = 1}},
       bad_record_number,
       false,
       "line\r\n"},
      {"close fails",
       step::close,
       {{.function = dos_function::close, .error = 6}},
       path_file_access_error,
       false,
       "line\r\n"},
      {"positioning: seek to the end fails",
       step::append_open,
       {{.function = dos_function::seek, .error = 1}},
       bad_record_number,
       false,
       "log\r\n"},
      {"positioning: seek to a byte fails",
       step::append_open,
       {{.function = dos_function::seek, .nth = 3, .error = 1}},
       bad_record_number,
       false,
       "log\r\n"},
      {"positioning: read fails",
       step::append_open,
       {{.function = dos_function::read, .error = denied, .extended = sharing}},
       permission_denied,
       false,
       "log\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    disk = pc::sim::disk{};
    disk.set_current_directory("C:\\WORK");
    std::uint16_t raised = 0;
    switch (r.at) {
      case step::read_field:
        disk.put_file("T.DAT", "in\r\n");
        files.open("t.dat", 1, -1, rt::file_mode::input);
        for (const auto& f : r.faults) disk.add_fault(f);
        files.select_input(1);
        raised = error_of([&] { files.read_field(); });
        break;
      case step::write_line:
        files.open("t.dat", 1, -1, rt::file_mode::output);
        // Set after the open. The fresh file is empty, so exactly the first 100 bytes of the line
        // reach the disk.
        disk.free_bytes = r.free_bytes;
        for (const auto& f : r.faults) disk.add_fault(f);
        files.select_output(1);
        // 602 bytes with the line end, more than the buffer, so a write happens inside write line
        // and not first at the close.
        raised = error_of([&] { files.write_line(std::string(600, 'w')); });
        break;
      case step::close:
        disk.put_file("T.DAT", "old");
        disk.free_bytes = r.free_bytes;
        files.open("t.dat", 1, -1, rt::file_mode::output);
        files.select_output(1);
        files.write_line("line");
        // Added after the line, which is still waiting in the buffer. The first write and the
        // first seek on this handle both belong to the close.
        for (const auto& f : r.faults) disk.add_fault(f);
        raised = error_of([&] { files.close({1}); });
        break;
      case step::append_open:
        disk.put_file("T.DAT", "log\r\n");
        // Added before the open, because positioning is part of it. For these 5 bytes the first
        // seek goes to the end, the second to byte 0 and the third to byte 1.
        for (const auto& f : r.faults) disk.add_fault(f);
        raised = error_of([&] { files.open("t.dat", 1, -1, rt::file_mode::append); });
        break;
    }
    EXPECT_EQ(raised, r.error);
    EXPECT_EQ(files.is_open(1), r.stays_open);
    EXPECT_EQ(disk.files_open(), r.stays_open ? 1u : 0u);
    // The failed write line has dropped its output selection, so a later line cannot go to the
    // file without being selected again.
    EXPECT_FALSE(files.output_selected());
    EXPECT_EQ(bytes("T.DAT"), r.after);
    // Whatever is still open closes cleanly now that the disk is well again.
    disk.faults.clear();
    disk.free_bytes.reset();
    // The failed read leaves its input selection behind. It has to go before the file is closed
    // and the next row starts.
    files.end_selections();
    EXPECT_EQ(error_of([&] { files.close({}); }), 0);
    EXPECT_EQ(disk.files_open(), 0u);
  }
}

TEST_F(files_test, ACriticalErrorReleasesTheFileBeingClosedOrPositionedOrTheFreshHandle) {
  // Drive 2 is C:, since DOS counts drives from 0 for A: in a critical error.
  const pc::critical_error_info not_ready{.ah = ah::read_data, .drive = 2, .code = critical::not_ready};
  enum class step { open_input, write_line, close, append_open, create_close };
  struct row {
    const char* what;
    step at;
    // Left empty in the rows where the state of the disk, not ready or write-protected, brings on
    // the critical error.
    fault f;
    std::uint8_t code;
    bool stays_open;
  } rows[] = {
      {"open for input: drive not ready", step::open_input, {}, critical::not_ready, false},
      {"buffer write in write line", step::write_line, {}, critical::write_protected, true},
      {"close: write-protected", step::close, {}, critical::write_protected, false},
      {"close: the close itself",
       step::close,
       {.function = dos_function::close, .critical = not_ready},
       critical::not_ready,
       false},
      {"append positioning read",
       step::append_open,
       {.function = dos_function::read, .critical = not_ready},
       critical::not_ready,
       false},
      {"append positioning seek",
       step::append_open,
       {.function = dos_function::seek, .nth = 2, .critical = not_ready},
       critical::not_ready,
       false},
      {"close of the freshly created handle",
       step::create_close,
       {.function = dos_function::close, .critical = not_ready},
       critical::not_ready,
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    disk = pc::sim::disk{};
    disk.set_current_directory("C:\\WORK");
    // The trap lives as long as the test, and each row expects exactly one critical error.
    trap.seen.clear();
    std::uint16_t raised = 0;
    switch (r.at) {
      case step::open_input:
        disk.put_file("T.DAT", "x\r\n");
        disk.not_ready = true;
        raised = error_of([&] { files.open("t.dat", 1, -1, rt::file_mode::input); });
        break;
      case step::write_line:
        files.open("t.dat", 1, -1, rt::file_mode::output);
        // Protected after the open, which has to create the file first. The critical error then
        // comes from the buffer write that the long line forces.
        disk.write_protected = true;
        files.select_output(1);
        raised = error_of([&] { files.write_line(std::string(600, 'w')); });
        break;
      case step::close:
        files.open("t.dat", 1, -1, rt::file_mode::output);
        files.select_output(1);
        files.write_line("x");
        // Function 0 marks a row without a fault, and the write-protected disk takes its place.
        if (r.f.function)
          disk.add_fault(r.f);
        else
          disk.write_protected = true;
        raised = error_of([&] { files.close({1}); });
        break;
      case step::append_open:
        disk.put_file("T.DAT", "log\r\n");
        disk.add_fault(r.f);
        raised = error_of([&] { files.open("t.dat", 1, -1, rt::file_mode::append); });
        break;
      case step::create_close:
        disk.add_fault(r.f);
        // The file does not exist, so the open creates it and closes that first handle before
        // opening again. The fault strikes in this close, when no file number is in use yet, and
        // the handle has to be released all the same.
        raised = error_of([&] { files.open("t.dat", 1, -1, rt::file_mode::output); });
        break;
    }
    EXPECT_EQ(raised, 0x100 + r.code);
    // An assertion and not an expectation, because the next lines read the first entry. One entry
    // also shows that releasing the interrupted file met no second critical error.
    ASSERT_EQ(trap.seen.size(), 1u);
    EXPECT_EQ(trap.seen[0].code, r.code);
    EXPECT_EQ(trap.seen[0].drive, 2);
    EXPECT_EQ(files.is_open(1), r.stays_open);
    EXPECT_EQ(disk.files_open(), r.stays_open ? 1u : 0u);
    // The disk has to be well again before the close below: the write line row still has its file
    // open, and closing it uses the disk.
    disk.write_protected = disk.not_ready = false;
    disk.faults.clear();
    files.end_selections();
    files.close({});
  }
}

TEST_F(files_test, ACriticalErrorReachesTheHandlerAsArrangedWithItsExtendedError) {
  // Unlike the fixture's trap, this handler returns an answer, so the request comes back to the
  // file service as an ordinary DOS failure.
  struct seeing : pc::interrupt_code {
    explicit seeing(pc::sim::dos& d) : dos(d) {}
    pc::critical_action critical_error(const pc::critical_error_info& i) override {
      info = i;
      // Asked while the critical error is still being handled, which shows that DOS has set the
      // extended error before it calls the handler.
      extended = dos.get_extended_error().code;
      return pc::critical_action::fail;
    }
    pc::sim::dos& dos;
    pc::critical_error_info info;
    std::uint16_t extended = 0;
  } handler{dos};
  // Replaces the fixture's trap for the rest of this test, so nothing is thrown from inside the
  // request.
  dos.vectors.set(0x24, pc::vector{pc::far_ptr{0x2000, 0x0200}, &handler});
  const pc::critical_error_info paper{
      .ah = ah::character_device, .drive = 0, .code = critical::out_of_paper, .block_device = false};
  files.open("t.dat", 1, -1, rt::file_mode::output);
  files.select_output(1);
  files.write_line("x");
  // The first write at the close is the truncation, so the error strikes the write of the data.
  disk.add_fault({.function = dos_function::write, .nth = 2, .critical = paper});
  EXPECT_EQ(error_of([&] { files.close({1}); }), rt::error::path_file_access_error);
  EXPECT_EQ(handler.info.ah, ah::character_device);
  EXPECT_EQ(handler.info.code, critical::out_of_paper);
  EXPECT_FALSE(handler.info.block_device);
  // DOS maps critical errors to extended errors from 13h on. Out of paper is critical code 9 and
  // becomes 1Ch.
  EXPECT_EQ(handler.extended, 0x13 + critical::out_of_paper);
  EXPECT_EQ(disk.files_open(), 0u);
}

TEST_F(files_test, TheCriticalErrorHandlersAnswerDecidesTheRequest) {
  // DOS's own answer (no handler at vector 24h) is fail: the request fails with 53h.
  dos.vectors.set(0x24, pc::vector{});
  files.open("t.dat", 1, -1, rt::file_mode::output);
  files.select_output(1);
  files.write_line("x");
  // The line is still in the buffer, so the disk is first written to, and refuses, at the close.
  disk.write_protected = true;
  EXPECT_EQ(error_of([&] { files.close({1}); }), rt::error::path_file_access_error);
  // The log keeps both sides: the error that the program is given, 53h, and the critical code that
  // caused it.
  EXPECT_EQ(dos.requests_of(dos_function::write).back().error, pc::dos_error::fail_on_int24);
  EXPECT_EQ(dos.requests_of(dos_function::write).back().critical, critical::write_protected);
  EXPECT_EQ(disk.files_open(), 0u);
}

// --- An appended line: whole or not at all ------------------------------------------------

// A disk that fills after any number of bytes, for a line that goes out at the
// close and for one longer than the buffer, which goes out in two writes (one
// in write line, one at the close), over logs that end in 1Ah bytes or not:
// either the whole line is in the log, or the log is byte for byte as it was.
TEST_F(files_test, AnAppendedLineGoesInWholeOrTheFileIsAsItWas) {
  // With CR LF the first line is 31 bytes and stays in the buffer until the close. The second is
  // 1002 bytes: 512 go out in write line and 490 at the close, so the disk can fill when part of
  // the line is already in the log.
  const std::string lines[] = {"In > 12:34:56  Out > 13:05:10", std::string(1000, 'L')};
  const struct {
    const char* what;
    std::optional<std::string> before;
    std::size_t end_marks;  // the 1Ah bytes the line may write over
  } logs[] = {
      {"missing", std::nullopt, 0},
      {"empty", "", 0},
      {"lines", "old\r\n", 0},
      {"ends in three 1Ah", "old\r\n\x1A\x1A\x1A", 3},
      {"a 1Ah with a line after it",
       "old\r\n\x1A"
       "new\r\n",
       0},
      {"two hundred 1Ah", std::string(200, '\x1A'), 128},
  };
  for (const std::string& line : lines) {
    for (const auto& log : logs) {
      const std::size_t size = line.size() + 2;
      // Covers each possible breaking point, from a full disk to one with room for the whole line.
      for (std::size_t room = 0; room <= size; ++room) {
        SCOPED_TRACE(std::string(log.what) + ", line of " + std::to_string(line.size()) + ", room " +
                     std::to_string(room));
        disk = pc::sim::disk{};
        disk.set_current_directory("C:\\WORK");
        if (log.before) disk.put_file("VORNIK.LOG", *log.before);
        // Set after the old log is in place, so the room counts for the new line alone.
        disk.free_bytes = room;
        const std::uint16_t raised = error_of([&] { write_file("vornik.log", rt::file_mode::append, {line}); });
        const std::string before = log.before.value_or("");
        // Writing over 1Ah bytes needs no new room. The 31-byte line fits over three of them with
        // 28 bytes free, and over the 128 of the last log with none. The 1002-byte line needs 874
        // free bytes there.
        if (room + log.end_marks >= size) {
          EXPECT_EQ(raised, 0);
          // Written where the 1Ah bytes begin; end-of-file bytes beyond the line stay.
          std::string appended = before.substr(0, before.size() - log.end_marks) + line + "\r\n";
          // For two hundred 1Ah and the short line, 72 + 31 = 103 bytes are settled and the
          // remaining 97 stay 1Ah. A line that reaches past the old end leaves nothing to add.
          if (appended.size() < before.size()) appended += before.substr(appended.size());
          EXPECT_EQ(bytes("VORNIK.LOG"), appended);
        } else {
          EXPECT_EQ(raised, rt::error::disk_full);
          // A log that was not there is there now, as the open made it: empty.
          EXPECT_EQ(bytes("VORNIK.LOG"), before);
        }
        EXPECT_FALSE(files.is_open(1));
        EXPECT_EQ(disk.files_open(), 0u);
        // The loops run through thousands of cases, and the log would otherwise keep the requests
        // of each of them.
        dos.requests.clear();
        files.end_selections();
        files.close({});
      }
    }
  }
}

TEST_F(files_test, TakingBackALineAsksWhereThePointerStandsAndPutsTheEndOfFileBytesBack) {
  disk.put_file("VORNIK.LOG", "old\r\n\x1A\x1A\x1A");
  disk.free_bytes = 2;
  files.open("vornik.log", 1, -1, rt::file_mode::append);
  files.select_output(1);
  // Seven bytes with CR LF, starting at offset 5 over the three 1Ah. The disk allows 3 + 2 = 5 of
  // them.
  files.write_line("X1234");
  const std::size_t from = dos.requests.size();
  EXPECT_EQ(error_of([&] { files.close({1}); }), rt::error::disk_full);
  // DOS takes the three 1Ah bytes' places and two more; the pointer stands 5
  // bytes past where writing started.
  EXPECT_EQ(requests_since(from),
            (std::vector<std::string>{"write 7>5", "seek 1 0>10", "seek 0 5>5", "write 3>3", "write 0>0", "close"}));
  EXPECT_EQ(bytes("VORNIK.LOG"), "old\r\n\x1A\x1A\x1A");
}

// A data write that fails outright, or meets a critical error: what the line
// had written before is taken back, and nothing more of it goes out, also when
// the file stays open until the error stop closes it.
TEST_F(files_test, AnAppendedLineWhoseWriteFailsLeavesNothingOfItself) {
  const pc::critical_error_info not_ready{.ah = ah::write_data, .drive = 2, .code = critical::not_ready};
  const struct {
    const char* what;
    fault f;
    std::uint16_t error;
    bool stays_open;
    // In the rows that fail in write line nothing has reached the disk, so the later close just
    // seeks to the end and closes. In the rows that fail at the close 512 bytes are already out:
    // the pointer stands at 5 + 512 = 517, goes back to 5, and the file is cut there. The version
    // and extended-error requests are missing after a critical error, because the trap leaves
    // before the error is looked up.
    std::vector<std::string> requests;  // from the failed write to the last close
  } rows[] = {
      {"the write in write line fails",
       {.function = dos_function::write, .nth = 1, .error = pc::dos_error::access_denied},
       rt::error::path_file_access_error,
       true,
       {"write 512>0 !5", "version", "extended", "seek 2 0>5", "close"}},
      {"the write at the close fails",
       {.function = dos_function::write, .nth = 2, .error = pc::dos_error::access_denied},
       rt::error::path_file_access_error,
       false,
       {"write 490>0 !5", "version", "extended", "seek 1 0>517", "seek 0 5>5", "write 0>0", "close"}},
      {"the write in write line meets a critical error",
       {.function = dos_function::write, .nth = 1, .critical = not_ready},
       0x100 + critical::not_ready,
       true,
       {"write 512>0 !83", "seek 2 0>5", "close"}},
      {"the write at the close meets a critical error",
       {.function = dos_function::write, .nth = 2, .critical = not_ready},
       0x100 + critical::not_ready,
       false,
       {"write 490>0 !83", "seek 1 0>517", "seek 0 5>5", "write 0>0", "close"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    disk = pc::sim::disk{};
    disk.set_current_directory("C:\\WORK");
    disk.put_file("VORNIK.LOG", "old\r\n");
    // May go in before the open, since opening for append seeks and reads but writes nothing. The
    // first write is the 512 bytes in write line and the second the 490 at the close.
    disk.add_fault(r.f);
    files.open("vornik.log", 1, -1, rt::file_mode::append);
    const std::size_t from = dos.requests.size();
    // The three calls share one lambda, so an error in write line skips the close. The file is
    // then still open, as after a statement that stopped the program.
    const std::uint16_t raised = error_of([&] {
      files.select_output(1);
      files.write_line(std::string(1000, 'L'));
      files.close({1});
    });
    EXPECT_EQ(raised, r.error);
    EXPECT_EQ(files.is_open(1), r.stays_open);
    // The error stop closes what is still open.
    files.end_selections();
    files.close({});
    std::vector<std::string> seen = requests_since(from);
    // Drops what came before the failed write, such as the first 512 bytes that went out. If that
    // write is not in the log, everything is erased and the comparison fails.
    seen.erase(seen.begin(), std::find(seen.begin(), seen.end(), r.requests.front()));
    EXPECT_EQ(seen, r.requests);
    EXPECT_EQ(bytes("VORNIK.LOG"), "old\r\n");
    EXPECT_EQ(disk.files_open(), 0u);
  }
}

}  // namespace
