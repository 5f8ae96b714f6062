// The log file: one entry per interval, appended by every time-out.
#include "app/banner.h"
#include "app/jobs.h"
#include "app/locations.h"
#include "rt/extended.h"
#include "rt/files.h"

namespace app {

namespace {

// The elapsed minutes on one day's clock. A time-out whose clock reads at least
// a second before its time-in belongs to the next day: the interval crossed
// midnight and is a day, 1440 minutes, longer than the difference of the two
// readings. Below half a second (1/120 of a minute) the difference is only the
// rounding of the time-in's number text, and stays.
rt::extended elapsed_minutes(float minute_of_day, float time_in_minute) {
  const rt::extended elapsed = rt::extended(minute_of_day) - rt::extended(time_in_minute);
  // No difference of two minutes of day lies near the threshold, so the
  // double of the difference decides it as well as the exact value would.
  return elapsed.to_double() < -1.0 / 120.0 ? elapsed + rt::extended(1440.0f) : elapsed;
}

}  // namespace

void log_interval(rt::runtime& run, const time_in& in, const clock_reading& now) {
  rt::text_var elapsed_text(run.texts());
  rt::text_var entry(run.texts());

  const float time_in_minute = rt::store_single(run.text_to_number(at::minute_text_to_number, in.minute_text));
  const float elapsed = rt::store_single(elapsed_minutes(now.minute_of_day, time_in_minute));
  run.assign(at::store_elapsed_text, elapsed_text, run.number_text(at::elapsed_number_text, elapsed));

  const auto& c = at::entry_concatenation;
  run.assign(at::store_entry, entry,
             run.concatenation(
                 c[4],
                 run.concatenation(
                     c[3],
                     run.concatenation(
                         c[2], run.concatenation(c[1], run.concatenation(c[0], "In > ", in.clock_in_text), "  Out > "),
                         now.clock_text),
                     "  Elapsed (min.) > "),
                 elapsed_text));

  // The entry is on the screen before the log is opened, so a failure to
  // open or write the log still leaves it there.
  run.write_line(at::screen_empty_line, "");
  run.write_line(at::screen_entry, entry);

  run.open(at::log_open, log_file, 1, rt::file_mode::append);
  run.select_output(at::log_select, 1);
  run.write_line(at::log_write, entry);
  run.close(at::log_close, 1);
}

}  // namespace app
