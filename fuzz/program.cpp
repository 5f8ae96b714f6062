// The whole program in-process, over a simulated PC laid out from the input:
// any time-in file, any existing log, any command tail, any clock reading, and
// optionally read-only files, a disk with little room, or one failing DOS
// request (a DOS error, a critical error, a short count, or a divide fault or
// a failed allocation that strikes before DOS carries the request out).
// Whatever the input, a run keeps to what the program promises:
//
// - it ends normally with return code 0, or reports one error (the stream's
//   last line is its report) whose number is the return code;
// - "/o" leaves the time-in file byte for byte as it was; the log's bytes
//   before the append position (the first of the 1Ah bytes that end it, as
//   far back as its last 128 bytes, else the end) stay, a normal end adds
//   exactly the entry the stream shows (one line ending CR LF) there, and a
//   failure adds that whole entry (when it came after the entry reached the
//   disk) or nothing: a full disk's part of it is taken back, and a first part
//   stays only when the failing request strikes that taking back;
// - "/i" leaves exactly a two-line time-in file of the clock read, or after a
//   failure the old file or a first part of the new one, and no log change;
// - any other tail shows the banner and changes nothing;
// - every vector, the Ctrl-Break setting and DOS's handles are as before.
//
// Input layout: flags, free bytes, fault function, fault detail, hours,
// minutes, seconds, hundredths, tail length, tail, time-in length (2 bytes),
// time-in bytes, and the rest is the log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/main_sequence.h"
#include "pc/sim/computer.h"
#include "rt/messages.h"
#include "rt/number_text.h"
#include "rt/runtime.h"
#include "rt/text.h"

namespace {

// What a finding shows besides the invariant it broke: the run's outcome.
std::string outcome;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n%s\n", what, outcome.c_str());
  std::abort();
}
void check(bool holds, const char* what) {
  if (!holds) violated(what);
}

const std::string banner =
    "\r\nVornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software\r\n\r\n"
    "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls\r\n\r\n";
const std::string time_in_name = "C:\\WORK\\VORNIKIN.DAT";
const std::string log_name = "C:\\WORK\\VORNIK.LOG";

struct reader {
  const std::uint8_t* p;
  std::size_t left;
  std::uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  std::string bytes(std::size_t n) {
    n = std::min(n, left);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
};

namespace flag {
constexpr std::uint8_t time_in = 0x01;
constexpr std::uint8_t log = 0x02;
constexpr std::uint8_t time_in_read_only = 0x04;
constexpr std::uint8_t log_read_only = 0x08;
constexpr std::uint8_t little_room = 0x10;
constexpr std::uint8_t switch_shift = 5;  // two bits: nothing, "/i", "/o", "/O"
constexpr std::uint8_t fault = 0x80;
}  // namespace flag

// The switch as the main sequence forms it from the tail DOS holds.
std::string switch_of(const std::string& typed) {
  std::string tail = typed.substr(0, 126);
  std::size_t from = 0;
  while (from < tail.size() && tail[from] == ' ') ++from;
  std::string effective;
  for (std::size_t i = from; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) effective.push_back(tail[i]);
  std::string last = effective.size() >= 2 ? effective.substr(effective.size() - 2) : effective;
  for (char& c : last)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return last;
}

// Where append positioning starts writing: the first of the 1Ah bytes that
// end the log, as far back as its last 128 bytes, else the end.
std::size_t append_position(const std::string& log) {
  const std::size_t window = log.size() > 128 ? log.size() - 128 : 0;
  std::size_t at = log.size();
  while (at > window && log[at - 1] == '\x1A') --at;
  return at;
}

bool is_prefix(std::string_view part, std::string_view whole) { return whole.substr(0, part.size()) == part; }

// The file after `written` went in at `at` over `before`: never shortened.
std::string overwritten(const std::string& before, std::size_t at, const std::string& written) {
  std::string after = before.substr(0, at) + written;
  if (before.size() > after.size()) after += before.substr(after.size());
  return after;
}

// A text as write line sends it to a redirected stream: NUL dropped, CR and
// LF each as CR LF. Byte by byte, so a first part of a text gives a first
// part of the stream.
std::string redirected(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\0') continue;
    if (c == '\r' || c == '\n')
      out += "\r\n";
    else
      out.push_back(c);
  }
  return out;
}

// Whether `w` is the entry whose line the stream shows (`line`, ending in the
// CR LF that write line adds), or with `whole` false a first part of it.
bool is_entry(std::string_view w, std::string_view line, bool whole) {
  if (line.size() < 2) return false;
  const std::string shown_text(line.substr(0, line.size() - 2));
  if (w.size() >= 2 && w.substr(w.size() - 2) == "\r\n" && redirected(w.substr(0, w.size() - 2)) == shown_text)
    return true;
  if (whole) return false;
  if (!w.empty() && w.back() == '\r' && redirected(w.substr(0, w.size() - 1)) == shown_text) return true;
  return is_prefix(redirected(w), shown_text);
}

// A number text: a sign position, then digits with an optional point and an
// optional exponent.
bool is_number_text(std::string_view t) {
  if (t.empty() || (t[0] != ' ' && t[0] != '-') || t.size() > 14) return false;
  bool digit = false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.' && c != 'E' && c != 'D' && c != '+' && c != '-')
      return false;
  }
  return digit;
}

// The clock text the program shows for a reading.
bool is_clock_text(std::string_view t) {
  return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
         std::string_view("0123456789").find(t[0]) != std::string_view::npos;
}

// The log entry line: "In > ", the clock-in text, "  Out > ", the clock text,
// "  Elapsed (min.) > ", the elapsed text, CR LF.
void check_entry(const std::string& line, const std::string& clock) {
  check(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0, "the entry ends with CR LF");
  check(line.rfind("In > ", 0) == 0, "the entry begins with In >");
  const std::string out_part = "  Out > " + clock + "  Elapsed (min.) > ";
  const std::size_t out_at = line.rfind(out_part);
  check(out_at != std::string::npos && out_at >= 5, "the entry holds the clock text read");
  check(is_number_text(
            std::string_view(line).substr(out_at + out_part.size(), line.size() - 2 - out_at - out_part.size())),
        "the entry ends with a number text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  reader in{input, size};
  const std::uint8_t flags = in.byte();
  const std::uint8_t free_bytes = in.byte();
  const std::uint8_t fault_function = in.byte();
  const std::uint8_t fault_detail = in.byte();
  pc::dos_time time;
  time.hours = static_cast<std::uint8_t>(in.byte() % 24);
  time.minutes = static_cast<std::uint8_t>(in.byte() % 60);
  time.seconds = static_cast<std::uint8_t>(in.byte() % 60);
  time.hundredths = static_cast<std::uint8_t>(in.byte() % 100);
  std::string tail = in.bytes(in.byte() % 128);
  static const char* const switches[] = {"", "/i", "/o", "/O"};
  tail += switches[(flags >> flag::switch_shift) & 3];
  const std::size_t time_in_size = in.byte() | (std::size_t{in.byte()} << 8);
  const std::string time_in_before = in.bytes(time_in_size % 4096);
  const std::string log_before = in.bytes(in.left);
  const bool has_time_in = flags & flag::time_in;
  const bool has_log = flags & flag::log;

  pc::sim::computer sim;
  sim.dos.stdout_info = 0;  // a file: the stream holds every line
  sim.dos.stdin_info = 0;
  sim.dos.set_command_tail(tail);
  sim.dos.time = time;
  pc::sim::disk& disk = sim.dos.disk;
  disk.set_current_directory("C:\\WORK");
  if (has_time_in) disk.put_file(time_in_name, time_in_before, flags & flag::time_in_read_only);
  if (has_log) disk.put_file(log_name, log_before, flags & flag::log_read_only);
  if (flags & flag::little_room) disk.free_bytes = free_bytes;
  // One request about the files fails: with a DOS error, a critical error,
  // or (reads and writes) a short count. Requests on the standard handles
  // are not counted, so the fault always meets a file.
  std::optional<pc::sim::fault> fault;
  enum class strike { disk, divide_fault, no_memory } strikes = strike::disk;
  int countdown = 0;
  std::size_t struck_at = 0;  // the request the fault was arranged for
  if (flags & flag::fault) {
    namespace function = pc::dos_function;
    namespace critical = pc::critical_code;
    static constexpr std::uint16_t functions[] = {function::current_directory,
                                                  function::open,
                                                  function::create,
                                                  function::read,
                                                  function::write,
                                                  function::seek,
                                                  function::close,
                                                  function::get_device_info};
    static constexpr std::uint16_t errors[] = {2, 3, 4, 5, 6, 12, 0x20, 0x21};
    static constexpr std::uint8_t criticals[] = {
        critical::write_protected, critical::unknown_unit, critical::not_ready,  critical::unknown_media,
        critical::out_of_paper,    critical::write_fault,  critical::read_fault, critical::general_failure};
    fault = pc::sim::fault{.function = functions[fault_function % 8], .nth = 1};
    countdown = 1 + (fault_function >> 3) % 8;
    const std::uint8_t pick = fault_detail & 7;
    switch ((fault_detail >> 3) % 5) {
      case 0: fault->error = errors[pick]; break;
      case 1:
        fault->critical = pc::critical_error_info{
            .ah = fault_detail & 0x80 ? pc::critical_ah::character_device : pc::critical_ah::write_data,
            .drive = 2,
            .code = criticals[pick],
            .block_device = !(fault_detail & 0x80)};
        break;
      case 2: fault->count = static_cast<std::uint16_t>(fault_detail >> 5); break;
      case 3: strikes = strike::divide_fault; break;
      default: strikes = strike::no_memory; break;
    }
    // "Not found" from an open of a file that is there would be a disk that
    // lies: the program would rightly create the file, and DOS's create
    // empties it. Such an open fails with "fail on INT 24h" instead.
    if (fault->function == function::open && fault->error == 2) fault->error = 0x53;
    if (fault->error == 5) fault->extended = (fault_detail & 0x40) ? 0x20 : 0;
    sim.dos.before_request = [&](const pc::sim::request& r) {
      const bool about_files = r.function == function::current_directory || r.function == function::open ||
                               r.function == function::create || r.handle >= 5;
      if (fault && r.function == fault->function && about_files && --countdown == 0) {
        struck_at = sim.dos.requests.size();
        const pc::sim::fault f = *std::exchange(fault, std::nullopt);
        if (strikes == strike::divide_fault) sim.dos.vectors.interrupt(0x00);
        if (strikes == strike::no_memory) throw std::bad_alloc();
        disk.add_fault(f);
      }
    };
  }
  const pc::vector_table vectors_before = sim.dos.vectors;
  const bool break_before = sim.dos.break_checking;

  int code = 0;
  {
    rt::runtime runtime(sim.machine);
    code = runtime.run(app::main_sequence);
  }
  const std::string& stream = sim.dos.standard_output;
  const std::optional<std::string> time_in_after = disk.file(time_in_name);
  const std::optional<std::string> log_after = disk.file(log_name);
  const std::optional<std::string> time_in_was = has_time_in ? std::optional(time_in_before) : std::nullopt;
  const std::optional<std::string> log_was = has_log ? std::optional(log_before) : std::nullopt;
  const std::string clock = rt::clock_text_bytes(time);

  outcome = "return code " + std::to_string(code) + ", stream:\n" + stream + "\nlog after:\n" +
            log_after.value_or("(none)") + "\n";
  // Every run ends one of two ways.
  check(code >= 0 && code <= 255 && code != 1 && code != 255, "a return code of a normal end or a numbered error");
  check(stream.rfind(banner, 0) == 0, "the stream begins with the banner");
  std::size_t report_at = stream.size();
  if (code != 0) {
    const std::string report_end = " in module VORNIK10 at address 1244:";
    const std::string message(rt::error_message(static_cast<std::uint16_t>(code)));
    const std::size_t line = stream.rfind("\r\n" + message + report_end);
    check(line != std::string::npos && line + 2 + message.size() + report_end.size() + 4 + 2 == stream.size() &&
              stream.compare(stream.size() - 2, 2, "\r\n") == 0,
          "the stream ends with the report of the error returned");
    report_at = line;
  }

  for (const auto& name : disk.list("C:\\WORK"))
    check(name == "VORNIKIN.DAT" || name == "VORNIK.LOG", "no other file is made");
  check(disk.files_open() == 0, "no handle is left open at DOS");
  check(sim.dos.break_checking == break_before, "the Ctrl-Break setting is given back");
  check(vectors_before.all() == sim.dos.vectors.all(), "every vector is given back");

  const std::string sw = switch_of(tail);
  if (sw == "/i") {
    check(log_after == log_was, "a time-in leaves the log");
    const std::string lines_end = clock + "\r\n";
    if (code == 0) {
      check(stream == banner, "a time-in shows the banner only");
      check(time_in_after.has_value(), "a time-in makes its file");
      const std::string& t = *time_in_after;
      const std::size_t first = t.find("\r\n");
      check(first != std::string::npos && t.size() == first + 2 + lines_end.size() &&
                t.compare(first + 2, lines_end.size(), lines_end) == 0,
            "a time-in file is exactly two lines: a number text and the clock text");
      check(is_number_text(std::string_view(t).substr(0, first)), "the first line is a number text");
      const double minute = rt::text_to_number(std::string_view(t).substr(0, first));
      const double expected = ((clock[0] - '0') * 10 + (clock[1] - '0')) * 60.0 +
                              ((clock[3] - '0') * 10 + (clock[4] - '0')) +
                              ((clock[6] - '0') * 10 + (clock[7] - '0')) / 60.0;
      check(minute > expected - 1e-3 && minute < expected + 1e-3, "the first line is the minute of the clock text");
    } else {
      // The old file, or (the truncation having been made) the bytes DOS took.
      bool allowed = time_in_after == time_in_was;
      if (!allowed && time_in_after && time_in_after->size() <= 23) {
        // A first part of some two lines ending in the clock text.
        const std::string& t = *time_in_after;
        const std::size_t first = t.find("\r\n");
        allowed =
            first == std::string::npos ? t.size() <= 14 : is_prefix(std::string_view(t).substr(first + 2), lines_end);
      }
      check(allowed, "a failed time-in leaves the old file or a first part of the new one");
    }
  } else if (sw == "/o") {
    check(time_in_after == time_in_was, "a time-out leaves the time-in file byte for byte");
    const std::string was = log_was.value_or("");
    const std::size_t at = append_position(was);
    const std::string shown = stream.substr(std::min(stream.size(), banner.size()));
    // The entry on the stream, after its empty line, up to any report.
    check(shown.rfind("\r\n", 0) == 0 || code != 0, "the entry follows an empty line");
    const std::string line =
        shown.size() >= 2 ? stream.substr(banner.size() + 2, report_at - std::min(report_at, banner.size() + 2)) : "";
    if (code == 0) {
      // The bytes the log gained: an entry that ends with CR LF, shown on the stream.
      const std::string& after = log_after.value_or("");
      bool found = false;
      for (std::size_t k = 2; at + k <= after.size() && !found; ++k) {
        const std::string x = after.substr(at, k);
        if (is_entry(x, line, true) && overwritten(was, at, x) == after) {
          found = true;
          check_entry(x, clock);
        }
      }
      check(log_after.has_value() && found, "the log gains exactly the entry shown, where appending starts");
    } else if (log_after != log_was) {
      // A failure that comes after the entry reached the disk (the close, the
      // seek after the write) leaves the whole entry; any other leaves the
      // log as it was, and a log that the open made stays, empty. A full
      // disk's part of the entry is taken back; a first part stays only when
      // the failing request strikes that taking back.
      bool cut_short_first = false;
      for (std::size_t i = 0; i < std::min(struck_at, sim.dos.requests.size()); ++i) {
        const pc::sim::request& r = sim.dos.requests[i];
        cut_short_first = cut_short_first || (r.function == pc::dos_function::write && r.handle >= 5 && r.error == 0 &&
                                              r.argument > 0 && r.result < r.argument);
      }
      check(log_after.has_value(), "a failed time-out never removes the log");
      const std::string& after = *log_after;
      check(after.size() >= was.size(), "the log is never shortened");
      check(after.compare(0, at, was, 0, at) == 0, "the log's earlier bytes stay");
      bool left = false;
      for (std::size_t k = 0; at + k <= after.size() && !left; ++k) {
        const std::string w = after.substr(at, k);
        left = overwritten(was, at, w) == after && (w.empty() ? !log_was : is_entry(w, line, !cut_short_first));
      }
      check(left, "a failed time-out leaves the log as it was, or with the whole entry");
    }
  } else {
    check(code == 0 && stream == banner, "any other tail ends normally, showing the banner only");
    check(time_in_after == time_in_was && log_after == log_was, "any other tail changes nothing");
  }
  return 0;
}
