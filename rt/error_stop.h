// The error stop: how a failed run is reported and ended, and where every DOS
// error code, critical error and processor fault becomes an error number.
//
// A service raises its error (error.h); the frame of the run (startup.h) catches
// it and starts the error stop here, which writes the report line, closes every
// file and leaves the rest to the exit sequence. The report and the key prompt go
// to standard output one character per direct console output request, never
// through write line.
//
// The tables here are the one place that says which error number a failure
// gives: one table per request of the file service, the critical-error table and
// the processor traps. The file service asks them what a failed request means
// and carries out what they say (create the file, retry write only, ask DOS for
// the extended error); the traps of start-up raise what they give. Faults of the
// floating-point arithmetic have their own mapping, float_fault.h, shared with
// the software arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/machine.h"
#include "rt/console.h"
#include "rt/files.h"

namespace rt {

// --- What a failed DOS request of the file service means ------------------------------

// The requests of the file service, each with its table.
enum class file_request : std::uint8_t {
  current_directory,  // 47h, for the full path of an open
  first_open,         // 3Dh with the access of the mode
  create,             // 3Ch, when the first open found no file
  reopen,             // 3Dh after that create
  write_only_retry,   // 3Dh with access 1, after an append open was denied
  write_only_retry_after_create,
  read,   // 3Fh
  write,  // 40h
  close,  // 3Eh
  seek,   // 42h
};

// What a failure comes to: an error number, or a step that the file service
// takes before the error, if any, is known.
enum class failure_step : std::uint8_t {
  raise,                 // the error number stands
  sharing_rule,          // the extended error decides: 70 or 75
  directory_entry_rule,  // the extended error decides: 67 or 75
  create,                // the file is not there: create it, then open it again
  write_only_retry,      // append denied: an open for writing only tells why
};

struct failure_meaning {
  failure_step step;
  std::uint16_t error = 0;  // the error number, for failure_step::raise
};

// The meaning of `dos_error` (0: the request succeeded, which only the
// write-only retry looks up) for a file opened or being opened in `mode`.
failure_meaning meaning_of(file_request request, std::int16_t mode, std::uint16_t dos_error);

// The extended error (function 59h) of the request that just failed, on DOS
// 3.0 or later; an older DOS cannot tell why a request failed and is not asked.
std::optional<std::uint16_t> extended_error(pc::dos& dos, pc::dos_version version);

// The error number of a rule (sharing_rule or directory_entry_rule) by the
// extended error that DOS gave for the failure, if it could give one.
std::uint16_t rule_error(failure_step rule, std::optional<std::uint16_t> extended);

// --- What a trap means -------------------------------------------------------------------

// The critical error's number: a sharing or lock violation that DOS 3.0 or
// later notes in the extended error comes first, then the critical error itself.
std::uint16_t critical_error_number(const pc::critical_error_info& info, std::optional<std::uint16_t> extended);

// The divide trap (vector 00h) and the overflow trap (vector 04h): the overflow
// check fails in the main sequence's own code or inside a service.
std::uint16_t divide_fault_error();
std::uint16_t overflow_fault_error(bool in_service);

// --- The error stop itself ---------------------------------------------------------------

// The location value of one call of the main sequence: the offset just after
// the call in the main sequence's code, which the report shows.
struct location {
  std::uint16_t value;
};

class error_stop {
 public:
  error_stop(pc::dos& dos, console& console, files& files);
  error_stop(const error_stop&) = delete;
  error_stop& operator=(const error_stop&) = delete;

  // A service call of the main sequence begins and ends. A failure inside it
  // is reported with its location value, which stays after the call for a
  // fault in the main sequence's own arithmetic that follows it.
  void call_begins(location at);
  void call_ends() { in_service_ = false; }
  bool in_service() const { return in_service_; }

  // The error stop on `code`: the run error code, the selections ended, the
  // report, every file closed. A failure on the way (a fault while the report
  // is written, a file that fails to close) leaves it as a raised error, and
  // the frame of the run starts the stop again on that error, with the
  // location value of the same call: a second report follows. A file that
  // failed to close is closed by then, so the closing comes to an end.
  void stop_on(std::uint16_t code);

  // What the run hands back to DOS: 0 unless a stop or a failure came, the
  // last numbered error reported, 1 after a fatal message or a start-up
  // failure, 255 after a low-level failure.
  int return_code() const { return return_code_; }
  // The exit sequence's key prompt follows a numbered error or a fatal message.
  bool key_prompt_due() const;
  void key_prompt();
  // The report of a low-level failure: its heading, then its message. The
  // run error code stays as it was.
  void low_level_report(std::uint16_t message);

 private:
  void report(std::uint16_t code);
  void console_text(std::string_view text);
  void line_end();

  pc::dos& dos_;
  rt::console& console_;
  rt::files& files_;
  std::uint16_t run_error_code_ = 0;
  int return_code_ = 0;
  std::uint16_t location_ = 0;
  bool in_service_ = false;
};

}  // namespace rt
