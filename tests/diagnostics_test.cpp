// Every report a run can show on this system is explained, with its exit
// status, in the manual's DIAGNOSTICS section and in the README's table of
// messages.
//
// The reports are found by running the program on the simulated PC with every
// failure that the host can answer at every file request of a time-in and of a
// time-out: every errno value through the host's own mapping, for the kind of
// request, and the answers the host gives without an errno. Time-in files that
// cannot be read back add the reports of reading. The reports that no file
// brings about (start-up, the fatal message, the low-level failure) are taken
// from the message table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pc/dos.h"
#include "pc/host/errno_table.h"
#include "rt/error.h"
#include "rt/messages.h"
#include "whole_run.h"

#ifndef VORNIK_SOURCE_DIR
#error "VORNIK_SOURCE_DIR names the source tree, which holds the manual and the README"
#endif

namespace {

using pc::host::request_kind;
using pc::sim::fault;
namespace dos_error = pc::dos_error;
namespace dos_function = pc::dos_function;

// A report as the documents list it: its message and the exit status.
struct report {
  std::string message;
  int status = 0;
  auto operator<=>(const report&) const = default;
};
// Each report, with the first run that showed it.
using reports = std::map<report, std::string>;

const std::string genuine_time_in = " 754.9333\r\n12:34:56\r\n";

// The runs whose file requests meet the failures.
struct scenario {
  const char* what;
  const char* tail;
  std::vector<std::pair<std::string, std::string>> files;
};
const scenario file_scenarios[] = {
    {"a time-in, no time-in file yet", " /i", {}},
    {"a time-in over an earlier one", " /i", {{"VORNIKIN.DAT", genuine_time_in}}},
    {"a time-out, no log yet", " /o", {{"VORNIKIN.DAT", genuine_time_in}}},
    {"a time-out onto a log",
     " /o",
     {{"VORNIKIN.DAT", genuine_time_in}, {"VORNIK.LOG", "In > 08:00:00  Out > 09:00:00  Elapsed (min.) >  60\r\n"}}},
};

// The answers of the host that come from no errno.
struct own_answer {
  const char* what;
  std::uint16_t function;
  std::uint16_t error = 0;
  std::uint16_t extended = 0;
  std::optional<std::uint16_t> count;  // a write that takes fewer bytes
};
const own_answer own_answers[] = {
    {"no such name", dos_function::open, dos_error::file_not_found},
    {"a directory on the path that cannot be read", dos_function::open, dos_error::path_not_found},
    {"a directory on the path that cannot be read", dos_function::create, dos_error::path_not_found},
    {"no descriptor for a directory on the path, or DOS's handles all used", dos_function::open,
     dos_error::too_many_open_files},
    {"no descriptor for a directory on the path, or DOS's handles all used", dos_function::create,
     dos_error::too_many_open_files},
    {"a directory, or a file that grants writing to nobody", dos_function::open, dos_error::access_denied},
    {"a file that grants writing to nobody", dos_function::create, dos_error::access_denied},
    {"another program's lock", dos_function::open, dos_error::access_denied, dos_error::sharing_violation},
    {"another program's lock", dos_function::create, dos_error::access_denied, dos_error::sharing_violation},
    {"no current directory", dos_function::current_directory, dos_error::invalid_drive},
    {"a position beyond what DOS can name", dos_function::seek, dos_error::invalid_function},
    {"a position the descriptor cannot take", dos_function::read, dos_error::invalid_function},
    {"a full disk, or a file at its size limit", dos_function::write, 0, 0, 0},
};

// The kind of host request that a DOS request is carried out as.
std::optional<request_kind> kind_of(const pc::sim::request& r) {
  switch (r.function) {
    case dos_function::open: return r.argument == pc::access::read ? request_kind::open_read : request_kind::open_write;
    case dos_function::create: return request_kind::create;
    case dos_function::read: return request_kind::read;
    case dos_function::write: return request_kind::write;
    case dos_function::close: return request_kind::close;
    default: return std::nullopt;
  }
}

// A request that reaches the disk: a name, the current directory, or a file's handle.
bool on_disk(const pc::sim::request& r) {
  switch (r.function) {
    case dos_function::open:
    case dos_function::create:
    case dos_function::current_directory: return true;
    case dos_function::read:
    case dos_function::write:
    case dos_function::seek:
    case dos_function::close: return r.handle >= pc::handles::first_file;
    default: return false;
  }
}

// Every failure the host can answer for the request: each errno value that
// its mapping tells apart, and its own answers.
std::vector<std::pair<std::string, fault>> host_failures(const pc::sim::request& r) {
  std::vector<std::pair<std::string, fault>> out;
  if (const auto kind = kind_of(r)) {
    std::set<std::tuple<std::uint16_t, std::uint16_t, int, int>> told_apart;
    for (int e = 1; e < 256; ++e) {
      const pc::host::dos_failure f = pc::host::failure_of(e, *kind);
      const auto key = std::tuple{f.error, f.extended, f.critical ? f.critical->ah : -1,
                                  f.critical      ? f.critical->code
                                  : f.short_count ? -2
                                                  : -1};
      if (!told_apart.insert(key).second) continue;
      fault answer{.function = r.function, .error = f.error, .extended = f.extended, .critical = f.critical};
      if (f.short_count) answer.count = 0;
      out.push_back({"errno " + std::to_string(e) + " (" + std::strerror(e) + ")", answer});
    }
  }
  for (const own_answer& a : own_answers)
    if (a.function == r.function)
      out.push_back(
          {a.what, fault{.function = a.function, .error = a.error, .extended = a.extended, .count = a.count}});
  return out;
}

// The message of the report line a run ended with, or nullopt when it ended normally.
std::optional<std::string> reported_message(const std::string& out) {
  const std::size_t at = out.rfind(" in module VORNIK10 at address ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t line = out.rfind("\r\n", at);
  const std::size_t from = line == std::string::npos ? 0 : line + 2;
  return out.substr(from, at - from);
}

void note(reports& seen, test_support::whole_run& m, int status, const std::string& where) {
  if (const auto message = reported_message(m.pc.dos.standard_output)) seen.emplace(report{*message, status}, where);
}

void put_files(test_support::whole_run& m, const scenario& s) {
  for (const auto& [name, bytes] : s.files) m.put(name, bytes);
}

// The reports of a time-in and a time-out with a failure at each file request.
void add_file_failures(reports& seen) {
  for (const scenario& s : file_scenarios) {
    test_support::whole_run clean;
    put_files(clean, s);
    clean.run(s.tail);
    const std::vector<pc::sim::request> requests = clean.pc.dos.requests;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!on_disk(requests[i])) continue;
      for (const auto& [what, failure] : host_failures(requests[i])) {
        test_support::whole_run m;
        put_files(m, s);
        // The failure strikes the request of the clean run's record, however
        // many requests of its kind came before.
        m.pc.dos.before_request = [&m, i, f = failure](const pc::sim::request&) {
          if (m.pc.dos.requests.size() == i) m.pc.dos.disk.add_fault(f);
        };
        const int status = m.run(s.tail);
        std::ostringstream where;
        where << s.what << ", request " << std::hex << std::uppercase << requests[i].function << "h failing with "
              << what;
        note(seen, m, status, where.str());
      }
    }
  }
}

// The reports of time-in files that cannot be read back.
void add_unreadable_time_ins(reports& seen) {
  const std::pair<const char*, std::string> time_ins[] = {
      {"an empty time-in", ""},
      {"one line", " 754.9333\r\n"},
      {"lines ended by LF alone", " 754.9333\n12:34:56\n"},
      {"a number beyond the single range", "1E39\r\n12:34:56\r\n"},
      {"a % suffix on a fraction", "754.9%\r\n12:34:56\r\n"},
      {"a first line longer than a text", std::string(40000, '7') + "\r\n12:34:56\r\n"},
      {"a second line longer than the text space can join", "7\r\n" + std::string(30000, '1') + "\r\n"},
  };
  for (const auto& [what, bytes] : time_ins) {
    test_support::whole_run m;
    m.put("VORNIKIN.DAT", bytes);
    note(seen, m, m.run(" /o"), std::string("a time-out reading ") + what);
  }
}

// The reports that come from no file: the start-up failures and the fatal
// message end with 1, the low-level failure with 255; the numbered "Out of
// memory" is what a refused allocation gives.
void add_reports_of_no_file(reports& seen) {
  const auto one_line = [](std::string_view text) {
    std::string line;
    for (const char c : text)
      if (c == '\r' || c == '\n') {
        if (!line.empty() && line.back() != ' ') line.push_back(' ');
      } else {
        line.push_back(c);
      }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  for (const std::uint16_t code :
       {rt::code::requires_dos_2_10, rt::code::startup_out_of_memory, rt::code::string_space_corrupt})
    seen.emplace(report{std::string(rt::error_message(code)), 1}, "the message table");
  seen.emplace(report{std::string(rt::error_message(rt::error::out_of_memory)), rt::error::out_of_memory},
               "the message table");
  seen.emplace(report{one_line(std::string(rt::message_text(rt::message::run_time_error_heading)) +
                               std::string(rt::message_text(rt::message::integer_divide_by_zero))),
                      255},
               "the message table");
}

const reports& every_report() {
  static const reports all = [] {
    reports seen;
    add_file_failures(seen);
    add_unreadable_time_ins(seen);
    add_reports_of_no_file(seen);
    return seen;
  }();
  return all;
}

std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(std::string(VORNIK_SOURCE_DIR) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The manual's list: each tag of its DIAGNOSTICS section reads "message (status)"
// once the font changes and escapes are taken out.
std::set<report> manual_reports() {
  std::set<report> listed;
  bool inside = false;
  bool tag_next = false;
  for (std::string line : lines_of("doc/vornik.1")) {
    if (line.starts_with(".SH")) inside = line == ".SH DIAGNOSTICS";
    if (!inside) continue;
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (!tag_next) continue;
    tag_next = false;
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        plain.push_back(line[i]);
        continue;
      }
      const char next = line[++i];
      if (next == 'f')
        ++i;  // a font change: \fB, \fR, \fI, \fP
      else if (next != '&')
        plain.push_back(next);  // \- and "\ " stand for themselves
    }
    const std::size_t open = plain.rfind(" (");
    if (open == std::string::npos || plain.back() != ')') continue;
    listed.insert(report{plain.substr(0, open), std::stoi(plain.substr(open + 2))});
  }
  return listed;
}

// The README's table of messages: the first cell is the message, the second
// the exit status.
std::set<report> readme_reports() {
  std::set<report> listed;
  bool inside = false;
  for (const std::string& line : lines_of("README.md")) {
    if (line.starts_with("## ")) inside = line == "## Messages";
    if (!inside || !line.starts_with("| ")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      std::erase(cell, '`');
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    if (cells.size() < 2 || cells[1].empty() || cells[1].find_first_not_of("0123456789") != std::string::npos) continue;
    listed.insert(report{cells[0], std::stoi(cells[1])});
  }
  return listed;
}

void expect_every_report_in(const std::set<report>& listed, const char* document) {
  ASSERT_FALSE(listed.empty()) << document << " lists no message";
  for (const auto& [r, where] : every_report())
    EXPECT_TRUE(listed.contains(r)) << document << " does not list \"" << r.message << "\" with exit status "
                                    << r.status << ", which " << where << " shows";
}

TEST(Diagnostics, TheRunsShowTheReportsOfFilesAndTimeIns) {
  // The sweep itself: a few reports it must find, or it finds nothing.
  const reports& all = every_report();
  for (const report& r :
       {report{"File not found", 53}, report{"Permission denied", 70}, report{"Path/File access error", 75},
        report{"Disk full", 61}, report{"Input past end of file", 62}, report{"Device I/O error", 57}})
    EXPECT_TRUE(all.contains(r)) << r.message;
}

TEST(Diagnostics, TheManualExplainsEveryReport) { expect_every_report_in(manual_reports(), "doc/vornik.1"); }

TEST(Diagnostics, TheReadmeExplainsEveryReport) { expect_every_report_in(readme_reports(), "README.md"); }

TEST(Diagnostics, TheManualAndTheReadmeListTheSameReports) {
  const std::set<report> manual = manual_reports();
  const std::set<report> readme = readme_reports();
  for (const report& r : manual)
    EXPECT_TRUE(readme.contains(r)) << "only the manual lists \"" << r.message << "\" (" << r.status << ")";
  for (const report& r : readme)
    EXPECT_TRUE(manual.contains(r)) << "only the README lists \"" << r.message << "\" (" << r.status << ")";
}

}  // namespace
