// The location value of every call that the main sequence makes into the
// run-time, in call order: the value an error report shows for a failure
// inside that call.
#pragma once

#include "rt/runtime.h"

namespace app::at {

using rt::location;

// The command tail, stored as the command text.
inline constexpr location command_tail{0x0035};
inline constexpr location store_command_text{0x003F};
inline constexpr location clear_screen{0x0048};
// The five banner lines.
inline constexpr location banner_line[5]{{0x0051}, {0x005A}, {0x0063}, {0x006C}, {0x0075}};
// The command switch: right part of 2, lower case, stored.
inline constexpr location switch_right_part{0x012C};
inline constexpr location switch_lower_case{0x0132};
inline constexpr location store_switch{0x013C};

// The clock reading.
inline constexpr location clock_text{0x0141};
inline constexpr location store_clock_text{0x014B};
inline constexpr location hours_left_part{0x0158};
inline constexpr location hours_to_number{0x015E};
inline constexpr location minutes_middle_part{0x017B};
inline constexpr location minutes_to_number{0x0181};
inline constexpr location seconds_right_part{0x019A};
inline constexpr location seconds_to_number{0x01A0};

inline constexpr location compare_time_in{0x01DC};
// Writing the time-in file.
inline constexpr location time_in_open{0x01F6};
inline constexpr location time_in_select_minute{0x01FF};
inline constexpr location time_in_minute_text{0x020C};
inline constexpr location time_in_write_minute{0x0212};
inline constexpr location time_in_select_clock{0x021B};
inline constexpr location time_in_write_clock{0x0224};
inline constexpr location time_in_close{0x022E};

inline constexpr location compare_time_out{0x023B};
// Reading the time-in file.
inline constexpr location time_out_open{0x0255};
inline constexpr location time_out_select_minute{0x025E};
inline constexpr location time_out_read_minute{0x026B};
inline constexpr location time_out_end_minute{0x0270};
inline constexpr location time_out_select_clock{0x0279};
inline constexpr location time_out_read_clock{0x0286};
inline constexpr location time_out_end_clock{0x028B};
inline constexpr location time_out_close{0x0295};

// The log entry.
inline constexpr location minute_text_to_number{0x029E};
inline constexpr location elapsed_number_text{0x02C8};
inline constexpr location store_elapsed_text{0x02D2};
inline constexpr location entry_concatenation[5]{{0x02DF}, {0x02E9}, {0x02F3}, {0x02FD}, {0x0307}};
inline constexpr location store_entry{0x0311};
inline constexpr location screen_empty_line{0x031A};
inline constexpr location screen_entry{0x0323};
inline constexpr location log_open{0x0338};
inline constexpr location log_select{0x0341};
inline constexpr location log_write{0x034A};
inline constexpr location log_close{0x0354};

inline constexpr location normal_end{0x0359};

}  // namespace app::at
