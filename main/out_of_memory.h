// The start-up failure "Out of memory", for memory that runs out before the
// run's own frame can report it: CR LF, the message, CR LF, return code 1.
#pragma once

#include <string_view>

#include "rt/error.h"
#include "rt/messages.h"

// `write` puts bytes on standard output without allocating.
template <class Write>
int report_out_of_memory(Write write) {
  write(std::string_view("\r\n"));
  write(rt::error_message(rt::code::startup_out_of_memory));
  write(std::string_view("\r\n"));
  return 1;
}
