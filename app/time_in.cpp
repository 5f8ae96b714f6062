// The time-in file: two lines, the number text of the minute of day and the
// clock text of the same reading, each ended by CR LF.
#include "app/banner.h"
#include "app/jobs.h"
#include "app/locations.h"
#include "rt/files.h"

namespace app {

void write_time_in(rt::runtime& run, const clock_reading& now) {
  run.open(at::time_in_open, time_in_file, 1, rt::file_mode::output);
  run.select_output(at::time_in_select_minute, 1);
  run.write_line(at::time_in_write_minute, run.number_text(at::time_in_minute_text, now.minute_of_day));
  run.select_output(at::time_in_select_clock, 1);
  run.write_line(at::time_in_write_clock, now.clock_text);
  run.close(at::time_in_close, 1);
}

void read_time_in(rt::runtime& run, time_in& in) {
  run.open(at::time_out_open, time_in_file, 1, rt::file_mode::input);
  run.select_input(at::time_out_select_minute, 1);
  run.read_field(at::time_out_read_minute, in.minute_text);
  run.end_input_statement(at::time_out_end_minute);
  run.select_input(at::time_out_select_clock, 1);
  run.read_field(at::time_out_read_clock, in.clock_in_text);
  run.end_input_statement(at::time_out_end_clock);
  run.close(at::time_out_close, 1);
}

}  // namespace app
