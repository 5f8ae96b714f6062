// The parts of the time log that the main sequence calls: the clock reading,
// the time-in file and the log file.
#pragma once

#include "rt/runtime.h"

namespace app {

// One reading of the time of day: its clock text and its minute of day.
struct clock_reading {
  explicit clock_reading(rt::text_space& space) : clock_text(space) {}
  rt::text_var clock_text;
  float minute_of_day = 0;
};

// The time-in file read back: the minute text and the clock-in text.
struct time_in {
  explicit time_in(rt::text_space& space) : minute_text(space), clock_in_text(space) {}
  rt::text_var minute_text;
  rt::text_var clock_in_text;
};

// The minute of day of a clock reading's hours, minutes and seconds.
float minute_of_day(float hours, float minutes, float seconds);
void take_clock_reading(rt::runtime& run, clock_reading& now);
void write_time_in(rt::runtime& run, const clock_reading& now);
void read_time_in(rt::runtime& run, time_in& in);
void log_interval(rt::runtime& run, const time_in& in, const clock_reading& now);

}  // namespace app
