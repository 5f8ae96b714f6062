// One run of the program: the run-time services that the main sequence calls,
// over one machine.
//
// The object holds everything a run has (the console, the open file records,
// the text space, the error stop, what start-up took over), so that a test can
// run the whole program many times in one process against a fresh simulated PC.
// Every service that the main sequence calls takes the location value of that
// call first; a failure inside the call is reported with it. The frame around
// the main sequence is startup.h; the report and the error numbers, error_stop.h.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "rt/console.h"
#include "rt/error_stop.h"
#include "rt/files.h"
#include "rt/startup.h"
#include "rt/text.h"

namespace rt {

class runtime {
 public:
  explicit runtime(pc::machine& machine);
  runtime(const runtime&) = delete;
  runtime& operator=(const runtime&) = delete;

  // Program entry: start-up, the main sequence, one ending, the exit sequence.
  // Gives the return code the run hands back to DOS.
  int run(main_sequence_fn main_sequence);

  // --- Texts (values of the main sequence's variables live in the text space) --
  text_space& texts() { return texts_; }
  temp_text command_tail(location at);
  temp_text clock_text(location at);
  temp_text left_part(location at, text_arg t, std::int16_t n);
  temp_text right_part(location at, text_arg t, std::int16_t n);
  temp_text middle_part(location at, text_arg t, std::int16_t start, std::int16_t n);
  temp_text lower_case(location at, text_arg t);
  temp_text concatenation(location at, text_arg a, text_arg b);
  bool equal(location at, text_arg a, text_arg b);
  void assign(location at, text_var& variable, text_arg t);

  // --- Numbers ------------------------------------------------------------------
  temp_text number_text(location at, float x);
  double text_to_number(location at, text_arg t);

  // --- Console and files ----------------------------------------------------------
  void clear_screen(location at);
  // Write line: to the file selected for output, or to the console.
  void write_line(location at, text_arg t);
  void open(location at, text_arg name, std::int16_t file_number, std::int16_t mode);
  void select_output(location at, std::int16_t file_number);
  void select_input(location at, std::int16_t file_number);
  void read_field(location at, text_var& variable);
  void end_input_statement(location at);
  void close(location at, std::int16_t file_number);

  // The main sequence's last step: every open file closed.
  void normal_end(location at);

 private:
  class call;  // one service call of the main sequence in progress

  pc::machine& machine_;
  text_space texts_;
  rt::console console_;
  rt::files files_;
  rt::error_stop error_stop_;
  rt::startup startup_;
};

}  // namespace rt
