// How a whole run ends when something fails: the report, the key prompt on the
// console, critical errors, and a failure while the ending closes the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "pc/sim/computer.h"
#include "rt/runtime.h"
#include "support.h"
#include "whole_run.h"

namespace {

namespace ah = pc::critical_ah;
namespace critical = pc::critical_code;
namespace dos_function = pc::dos_function;

const std::string genuine = " 754.9333\r\n12:34:56\r\n";
const std::string entry = "In > 12:34:56  Out > 13:05:10  Elapsed (min.) >  30.2334\r\n";
using test_support::banner;

std::string report_line(const std::string& message, const std::string& location) {
  return message + " in module VORNIK10 at address 1244:" + location;
}

using machine = test_support::whole_run;

TEST(ErrorOnTheConsole, ScreenKeyPromptAndCursor) {
  machine m(true);
  m.pc.dos.typed_ahead = {'a', 'b'};
  m.pc.dos.keys = {'x'};
  EXPECT_EQ(m.run(" /o"), 53);
  const auto& bios = m.pc.bios;
  const std::string rows[] = {"",
                              "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software",
                              "",
                              "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls",
                              "",
                              "",
                              report_line("File not found", "0255"),
                              "",
                              "Hit any key to return to system",
                              ""};
  for (int r = 0; r < 10; ++r) EXPECT_EQ(bios.row_text(r), rows[r]) << "row " << r + 1;
  // Keys typed before the prompt are thrown away; one new key is read.
  EXPECT_EQ(m.pc.dos.keys_read, 1);
  EXPECT_TRUE(m.pc.dos.typed_ahead.empty());
  EXPECT_TRUE(m.pc.dos.keys.empty());
  // The cursor stands at the start of the tenth line, visible again.
  const pc::cursor_info cursor = m.pc.bios.get_cursor(0);
  EXPECT_EQ(cursor.row, 9);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_NE(cursor.type, 0x2707);
  EXPECT_FALSE(m.file("VORNIK.LOG"));
}

TEST(ErrorOnTheConsole, NoKeyPromptUnlessBothStreamsAreTheConsole) {
  const struct {
    std::uint16_t stdin_info, stdout_info;
  } cases[] = {{0, 0x80D3}, {0x80D3, 0}, {0x8084, 0x80D3}, {0x80D3, 0x8084}};
  for (const auto& c : cases) {
    machine m(true);
    m.pc.dos.stdin_info = c.stdin_info;
    m.pc.dos.stdout_info = c.stdout_info;
    EXPECT_EQ(m.run(" /o"), 53);
    EXPECT_EQ(m.pc.dos.keys_read, 0);
    EXPECT_TRUE(m.pc.dos.requests_of(dos_function::flush_and_read_key).empty());
  }
}

TEST(ErrorOnTheConsole, NormalEndShowsNoPrompt) {
  machine m(true);
  m.put("VORNIKIN.DAT", genuine);
  EXPECT_EQ(m.run(" /o"), 0);
  EXPECT_EQ(m.pc.dos.keys_read, 0);
  EXPECT_EQ(m.pc.bios.row_text(6), entry.substr(0, entry.size() - 2));
  EXPECT_EQ(m.pc.bios.get_cursor(0).row, 7);
}

// Rows a line takes on a screen of `width` columns: an empty one takes one.
int rows_of(const std::string& line, int width) {
  return std::max<int>(1, (static_cast<int>(line.size()) + width - 1) / width);
}

// The report and the prompt once the output has reached the bottom of the
// screen: a long clock-in text puts the entry just above the report's row,
// and a read-only log fails the time-out after the entry is shown. Every CR LF
// on the last row scrolls the whole screen, as the PC's teletype does, so the
// entry's end, a blank row, the report, a blank row and the prompt stand whole
// above the cursor on the last row.
TEST(ErrorOnTheConsole, ReportAndPromptWholeAtTheBottom) {
  const struct {
    std::uint8_t mode;
    int width;
    int report_row;  // where the report's message begins, counted from 1
  } cases[] = {{0x03, 80, 25}, {0x03, 80, 24}, {0x01, 40, 25}, {0x01, 40, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " columns, report on row " + std::to_string(c.report_row));
    // The banner's lines and the empty line before the entry.
    int entry_row = 1;
    for (std::size_t at = 0; at + 2 <= banner.size();) {
      const std::size_t end = banner.find("\r\n", at);
      entry_row += rows_of(banner.substr(at, end - at), c.width);
      at = end + 2;
    }
    entry_row += 1;
    // The report's CR LF leaves the row after the entry blank.
    const int entry_rows = c.report_row - 1 - entry_row;
    const std::string tail = "  Out > 13:05:10  Elapsed (min.) >  30.2334";
    const std::string clock_in = "12:34:56" + std::string(entry_rows * c.width - 3 - 5 - 8 - tail.size(), '=');
    const std::string shown_entry = "In > " + clock_in + tail;
    ASSERT_EQ(rows_of(shown_entry, c.width), entry_rows);

    machine m(true);
    m.pc.bios.set_up_mode(c.mode, 25);
    m.put("VORNIKIN.DAT", " 754.9333\r\n" + clock_in + "\r\n");
    m.put("VORNIK.LOG", "", true);
    EXPECT_EQ(m.run(" /o"), 75);

    const std::string report = report_line("Path/File access error", "0338");
    std::vector<std::string> bottom = {shown_entry.substr((entry_rows - 1) * c.width), ""};
    for (std::size_t at = 0; at < report.size(); at += c.width) bottom.push_back(report.substr(at, c.width));
    bottom.insert(bottom.end(), {"", "Hit any key to return to system", ""});
    const int first = 25 - static_cast<int>(bottom.size());
    for (std::size_t i = 0; i < bottom.size(); ++i)
      EXPECT_EQ(m.pc.bios.row_text(first + static_cast<int>(i)), bottom[i]) << "row " << first + i + 1;
    // The cursor stands where the PC's teletype left it: column 1 of the last
    // row, below the prompt, and visible again.
    const pc::cursor_info cursor = m.pc.bios.get_cursor(0);
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_NE(cursor.type, 0x2707);
  }
}

// Each critical error the drive can meet, with the report it gives.
struct critical_case {
  const char* what;
  std::string tail;
  bool time_in_there;
  std::string log_before;  // empty: no log
  pc::sim::fault fault;
  std::string message, location;
  int code;
};

class CriticalErrors : public ::testing::TestWithParam<critical_case> {};

pc::sim::fault critical_on(std::uint16_t function, std::uint8_t ah, std::uint8_t code, int nth = 1,
                           bool block_device = true) {
  pc::sim::fault f;
  f.function = function;
  f.nth = nth;
  f.critical = pc::critical_error_info{.ah = ah, .drive = 2, .code = code, .block_device = block_device};
  return f;
}

TEST_P(CriticalErrors, ReportTheirErrorAndLeaveTheFiles) {
  const critical_case& c = GetParam();
  machine m;
  if (c.time_in_there) m.put("VORNIKIN.DAT", genuine);
  if (!c.log_before.empty()) m.put("VORNIK.LOG", c.log_before);
  m.pc.dos.disk.add_fault(c.fault);
  EXPECT_EQ(m.run(c.tail), c.code);
  const std::string& out = m.pc.dos.standard_output;
  const std::string expected = "\r\n" + report_line(c.message, c.location) + "\r\n";
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
  // Nothing is left open at DOS.
  EXPECT_EQ(m.pc.dos.disk.files_open(), 0u);
  if (c.tail == " /o") {
    EXPECT_EQ(m.file("VORNIKIN.DAT"), genuine);
  }
  // The trap resets the disks after a write-protected disk only, then asks
  // DOS for the extended error and then for its version.
  const auto& requests = m.pc.dos.requests;
  const auto struck = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.critical; });
  ASSERT_NE(struck, requests.end());
  std::vector<std::uint16_t> after;
  for (auto r = struck + 1; r != requests.end() && after.size() < 3; ++r) after.push_back(r->function);
  std::vector<std::uint16_t> trap{dos_function::get_extended_error, dos_function::get_version};
  if (c.fault.critical->code == critical::write_protected) trap.insert(trap.begin(), dos_function::reset_disks);
  after.resize(trap.size());
  EXPECT_EQ(after, trap);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CriticalErrors,
    ::testing::Values(
        critical_case{"not ready at the time-in open", " /o", true, "",
                      critical_on(dos_function::open, ah::read_data, critical::not_ready), "Disk not ready", "0255",
                      71},
        critical_case{"write-protected at the log's close", " /o", true, "",
                      critical_on(dos_function::write, ah::write_data, critical::write_protected), "Permission denied",
                      "0354", 70},
        critical_case{"write-protected at the time-in's close", " /i", false, "",
                      critical_on(dos_function::write, ah::write_data, critical::write_protected), "Permission denied",
                      "022E", 70},
        critical_case{"invalid unit", " /o", true, "",
                      critical_on(dos_function::open, ah::read_data, critical::unknown_unit), "Device unavailable",
                      "0255", 68},
        critical_case{"out of paper", " /o", true, "",
                      critical_on(dos_function::read, ah::read_data, critical::out_of_paper), "Out of paper", "026B",
                      27},
        critical_case{"write fault", " /i", false, "",
                      critical_on(dos_function::write, ah::write_data, critical::write_fault), "Device fault", "022E",
                      25},
        critical_case{"unknown media", " /o", true, "",
                      critical_on(dos_function::read, ah::read_data, critical::unknown_media), "Disk-media error",
                      "026B", 72},
        critical_case{"other disk error", " /o", true, "",
                      critical_on(dos_function::read, ah::read_data, critical::general_failure), "Device I/O error",
                      "026B", 57},
        critical_case{"allocation-table error on a block device", " /o", true, "",
                      critical_on(dos_function::read, ah::character_device, critical::not_ready), "Disk not ready",
                      "026B", 71},
        critical_case{"character device not ready", " /o", true, "",
                      critical_on(dos_function::read, ah::character_device, critical::not_ready, 1, false),
                      "Device timeout", "026B", 24},
        critical_case{"other character device error", " /o", true, "",
                      critical_on(dos_function::read, ah::character_device, critical::general_failure, 1, false),
                      "Device I/O error", "026B", 57},
        critical_case{"append positioning reads", " /o", true, "old\r\n",
                      critical_on(dos_function::read, ah::read_data, critical::not_ready, 2), "Disk not ready", "0338",
                      71}),
    test_support::described());

TEST(CriticalErrors, SharingViolationNotedFirst) {
  // DOS 3.0 is the first to note a sharing violation; before it the critical
  // error itself decides.
  const struct {
    pc::dos_version version;
    std::string message;
    int code;
  } cases[] = {
      {{6, 22}, "Permission denied", 70},
      {{3, 0}, "Permission denied", 70},
      {{2, 10}, "Disk not ready", 71},
  };
  for (const auto& c : cases) {
    machine m;
    m.pc.dos.version = c.version;
    m.put("VORNIKIN.DAT", genuine);
    pc::sim::fault f = critical_on(dos_function::open, ah::read_data, critical::not_ready);
    f.extended = 0x20;
    m.pc.dos.disk.add_fault(f);
    EXPECT_EQ(m.run(" /o"), c.code) << int(c.version.major) << '.' << int(c.version.minor);
    EXPECT_NE(m.pc.dos.standard_output.find(report_line(c.message, "0255")), std::string::npos);
    // DOS before 3.0 is never asked for the extended error.
    EXPECT_EQ(m.pc.dos.requests_of(dos_function::get_extended_error).empty(), c.version.major < 3);
  }
}

TEST(CriticalErrors, WriteProtectedDiskIsResetFirst) {
  machine m;
  m.pc.dos.disk.write_protected = true;
  EXPECT_EQ(m.run(" /i"), 70);
  EXPECT_EQ(m.pc.dos.disk.resets, 1);
  EXPECT_FALSE(m.file("VORNIKIN.DAT"));
}

TEST(CriticalErrors, ACriticalErrorDuringTheDiskResetIsIgnored) {
  machine m;
  m.pc.dos.disk.write_protected = true;
  std::optional<pc::critical_action> answer;
  m.pc.dos.before_request = [&](const pc::sim::request& r) {
    if (r.function == dos_function::reset_disks)
      answer = m.pc.dos.vectors.critical_error({.ah = ah::write_data, .drive = 2, .code = critical::not_ready});
  };
  EXPECT_EQ(m.run(" /i"), 70);
  EXPECT_EQ(answer, pc::critical_action::ignore);
  EXPECT_NE(m.pc.dos.standard_output.find(report_line("Permission denied", "01F6")), std::string::npos);
}

TEST(CriticalErrors, DriveNotReadyAtTheTimeInOpen) {
  machine m;
  m.pc.dos.disk.not_ready = true;
  EXPECT_EQ(m.run(" /o"), 71);
  EXPECT_EQ(m.pc.dos.standard_output, banner + "\r\n" + report_line("Disk not ready", "0255") + "\r\n");
}

// A failure while the error stop closes the files starts it again, with the
// location value of the same call.
TEST(ErrorStop, FailedWriteWhileClosingGivesASecondReport) {
  machine m;
  m.put("VORNIKIN.DAT", genuine);
  m.put("VORNIK.LOG", "old\r\n");
  // The log's data write at its close meets a divide fault (error 11) before
  // DOS takes it; the error stop's own close then finds the disk full.
  bool faulted = false;
  m.pc.dos.before_request = [&](const pc::sim::request& r) {
    if (!faulted && r.function == dos_function::write && r.handle >= 5 && r.argument > 0) {
      faulted = true;
      m.pc.dos.disk.free_bytes = 10;
      m.pc.dos.vectors.interrupt(0x00);
    }
  };
  EXPECT_EQ(m.run(" /o"), 61);
  const std::string& out = m.pc.dos.standard_output;
  const std::string reports =
      "\r\n" + report_line("Division by zero", "0354") + "\r\n\r\n" + report_line("Disk full", "0354") + "\r\n";
  ASSERT_GE(out.size(), reports.size());
  EXPECT_EQ(out.substr(out.size() - reports.size()), reports);
  // The bytes DOS took are taken back; the file is closed.
  EXPECT_EQ(m.file("VORNIK.LOG"), "old\r\n");
  EXPECT_EQ(m.pc.dos.disk.files_open(), 0u);
}

TEST(ErrorStop, DiskFullAtTheLogsClose) {
  machine m;
  m.put("VORNIKIN.DAT", genuine);
  m.pc.dos.disk.free_bytes = 20;
  EXPECT_EQ(m.run(" /o"), 61);
  EXPECT_EQ(m.pc.dos.standard_output, banner + "\r\n" + entry + "\r\n" + report_line("Disk full", "0354") + "\r\n");
  // The log that the open made stays, as the open made it.
  EXPECT_EQ(m.file("VORNIK.LOG"), "");
  EXPECT_EQ(m.file("VORNIKIN.DAT"), genuine);
}

// A disk that fills after any number of bytes of the entry, over logs that do
// and do not end in 1Ah bytes: the report, and the log as it was.
TEST(ErrorStop, ADiskThatFillsAnywhereInTheEntryLeavesTheLogAsItWas) {
  const struct {
    const char* what;
    std::optional<std::string> before;
    std::size_t end_marks;
  } logs[] = {
      {"no log", std::nullopt, 0},
      {"a log with lines", "old\r\n", 0},
      {"a log ending in eleven 1Ah", "old\r\n" + std::string(11, '\x1A'), 11},
  };
  for (const auto& log : logs) {
    for (std::size_t room = 0; room + log.end_marks < entry.size(); ++room) {
      SCOPED_TRACE(std::string(log.what) + ", room " + std::to_string(room));
      machine m;
      m.put("VORNIKIN.DAT", genuine);
      if (log.before) m.put("VORNIK.LOG", *log.before);
      m.pc.dos.disk.free_bytes = room;
      EXPECT_EQ(m.run(" /o"), 61);
      EXPECT_EQ(m.pc.dos.standard_output, banner + "\r\n" + entry + "\r\n" + report_line("Disk full", "0354") + "\r\n");
      EXPECT_EQ(m.file("VORNIK.LOG"), log.before.value_or(""));
      EXPECT_EQ(m.file("VORNIKIN.DAT"), genuine);
      EXPECT_EQ(m.pc.dos.disk.files_open(), 0u);
    }
  }
}

// An entry longer than the buffer goes out in two writes; a critical error at
// the second takes the first back, in the trap, before the trap closes the log.
// Should the drive stay not ready, the trap answers the critical errors that
// taking back meets with fail at once, and the report is the first error's.
TEST(CriticalErrors, PartWayThroughALongEntryTheTrapTakesItBack) {
  const auto f = [](std::uint16_t function) { return std::to_string(function); };
  const std::string seek = f(dos_function::seek), write = f(dos_function::write);
  const std::string extended = f(dos_function::get_extended_error), version = f(dos_function::get_version);
  const struct {
    const char* what;
    bool lasting;
    std::string log_after;
    std::vector<std::string> requests;  // after the write the error struck, up to the report
  } cases[] = {
      {"the drive is ready again",
       false,
       "old\r\n",
       {extended, version, seek + " 1 0>517", seek + " 0 5>5", write + " 0>0", f(dos_function::close)}},
      {"the drive stays not ready",
       true,
       "old\r\n" + std::string(512 - 5, 'c').insert(0, "In > "),
       {extended, version, seek + " 1 0>517", seek + " 0 5>5", write + " 0>0 !83", f(dos_function::close) + " !83"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine m;
    const std::string clock_in(600, 'c');
    m.put("VORNIKIN.DAT", " 754.9333\r\n" + clock_in + "\r\n");
    m.put("VORNIK.LOG", "old\r\n");
    m.pc.dos.disk.add_fault(critical_on(dos_function::write, ah::write_data, critical::not_ready, 2));
    if (c.lasting)
      m.pc.dos.before_request = [&m](const pc::sim::request& r) {
        if (r.function == dos_function::get_extended_error) m.pc.dos.disk.not_ready = true;
      };
    EXPECT_EQ(m.run(" /o"), 71);
    const std::string& out = m.pc.dos.standard_output;
    const std::string report = "\r\n" + report_line("Disk not ready", "0354") + "\r\n";
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(out.find("\r\n" + report_line("Disk not ready", "0354")), out.size() - report.size());
    EXPECT_EQ(m.file("VORNIK.LOG"), c.log_after);
    EXPECT_EQ(m.pc.dos.disk.files_open(), 0u);
    const auto& requests = m.pc.dos.requests;
    const auto struck = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.critical; });
    ASSERT_NE(struck, requests.end());
    std::vector<std::string> seen;
    for (auto r = struck + 1; r != requests.end() && r->function != dos_function::direct_console_output; ++r) {
      std::string s = f(r->function);
      if (r->function == dos_function::seek) s += " " + std::to_string(r->method);
      if (r->function == dos_function::seek || r->function == dos_function::write)
        s += " " + std::to_string(r->argument) + ">" + std::to_string(r->result);
      if (r->error) s += " !" + std::to_string(r->error);
      seen.push_back(s);
    }
    EXPECT_EQ(seen, c.requests);
  }
}

TEST(ErrorStop, ReadOnlyFilesAndNoHandles) {
  {
    machine m;
    m.put("VORNIKIN.DAT", genuine, true);
    EXPECT_EQ(m.run(" /i"), 75);
    EXPECT_EQ(m.file("VORNIKIN.DAT"), genuine);
  }
  {
    machine m;
    m.put("VORNIKIN.DAT", genuine);
    m.put("VORNIK.LOG", "old\r\n", true);
    EXPECT_EQ(m.run(" /o"), 75);
    EXPECT_EQ(m.file("VORNIK.LOG"), "old\r\n");
  }
  {
    machine m;
    m.pc.dos.disk.handle_table = 5;
    EXPECT_EQ(m.run(" /i"), 67);
  }
  {
    machine m;
    m.put("VORNIKIN.DAT", genuine);
    m.pc.dos.disk.handle_table = 5;
    EXPECT_EQ(m.run(" /o"), 53);
  }
}

TEST(ErrorStop, EveryVectorGivenBackAfterAnError) {
  machine m;
  m.pc.bios.set_coprocessor(true);
  const auto before = m.pc.dos.vectors.all();
  EXPECT_EQ(m.run(" /o"), 53);
  EXPECT_EQ(m.pc.dos.vectors.all(), before);
}

}  // namespace
