#include "app/main_sequence.h"

#include "app/banner.h"
#include "app/jobs.h"
#include "app/locations.h"

namespace app {

void main_sequence(rt::runtime& rt) {
  rt::text_var command_text(rt.texts());
  clock_reading now(rt.texts());

  rt.assign(at::store_command_text, command_text, rt.command_tail(at::command_tail));
  rt.clear_screen(at::clear_screen);
  rt.write_line(at::banner_line[0], "");
  rt.write_line(at::banner_line[1], title_line);
  rt.write_line(at::banner_line[2], "");
  rt.write_line(at::banner_line[3], support_line);
  rt.write_line(at::banner_line[4], "");

  // The switch is the last two characters of the tail, whatever stands before.
  rt.assign(at::store_switch, command_text,
            rt.lower_case(at::switch_lower_case, rt.right_part(at::switch_right_part, command_text, 2)));

  take_clock_reading(rt, now);

  // Two separate tests, not a choice: at most one of them holds.
  if (rt.equal(at::compare_time_in, command_text, "/i")) write_time_in(rt, now);
  if (rt.equal(at::compare_time_out, command_text, "/o")) {
    time_in in(rt.texts());
    read_time_in(rt, in);
    log_interval(rt, in, now);
  }

  rt.normal_end(at::normal_end);
}

}  // namespace app
