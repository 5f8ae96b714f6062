#include "app/main_sequence.h"

#include "app/banner.h"
#include "app/jobs.h"
#include "app/locations.h"

namespace app {

void main_sequence(rt::runtime& run) {
  rt::text_var command_text(run.texts());
  clock_reading now(run.texts());

  run.assign(at::store_command_text, command_text, run.command_tail(at::command_tail));
  run.clear_screen(at::clear_screen);
  run.write_line(at::banner_line[0], "");
  run.write_line(at::banner_line[1], title_line);
  run.write_line(at::banner_line[2], "");
  run.write_line(at::banner_line[3], support_line);
  run.write_line(at::banner_line[4], "");

  // The switch is the last two characters of the tail, whatever stands before.
  run.assign(at::store_switch, command_text,
             run.lower_case(at::switch_lower_case, run.right_part(at::switch_right_part, command_text, 2)));

  take_clock_reading(run, now);

  // Two separate tests, not a choice: at most one of them holds.
  if (run.equal(at::compare_time_in, command_text, "/i")) write_time_in(run, now);
  if (run.equal(at::compare_time_out, command_text, "/o")) {
    time_in in(run.texts());
    read_time_in(run, in);
    log_interval(run, in, now);
  }

  run.normal_end(at::normal_end);
}

}  // namespace app
