// The clock reading: the clock text and its minute of day.
#include "app/jobs.h"
#include "app/locations.h"
#include "rt/extended.h"

namespace app {

// (hours x 60 + minutes) + seconds / 60 in extended precision, rounded once
// when stored: the one constant 60 serves as multiplier and divisor.
float minute_of_day(float hours, float minutes, float seconds) {
  const rt::extended sixty(60.0f);
  return rt::store_single(rt::extended(hours) * sixty + rt::extended(minutes) + rt::extended(seconds) / sixty);
}

void take_clock_reading(rt::runtime& run, clock_reading& now) {
  run.assign(at::store_clock_text, now.clock_text, run.clock_text(at::clock_text));
  // The clock text is hh:mm:ss: the hours are its left 2 characters, the minutes
  // the 2 from the 4th on, the seconds its right 2.
  const float hours =
      rt::store_single(run.text_to_number(at::hours_to_number, run.left_part(at::hours_left_part, now.clock_text, 2)));
  const float minutes = rt::store_single(
      run.text_to_number(at::minutes_to_number, run.middle_part(at::minutes_middle_part, now.clock_text, 4, 2)));
  const float seconds = rt::store_single(
      run.text_to_number(at::seconds_to_number, run.right_part(at::seconds_right_part, now.clock_text, 2)));
  now.minute_of_day = minute_of_day(hours, minutes, seconds);
}

}  // namespace app
