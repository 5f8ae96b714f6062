// Vornik Log on this operating system: build the host PC, run the program on it,
// hand back its return code.
#include <new>
#include <string>

#include "app/banner.h"
#include "app/main_sequence.h"
#include "pc/host/computer.h"
#include "pc/host/memory.h"
#include "rt/error.h"
#include "rt/messages.h"
#include "rt/runtime.h"

extern char** environ;

namespace {

// The start-up failure "Out of memory", for memory that runs out before the
// run's own frame can report it: CR LF, the message, CR LF, return code 1.
int out_of_memory_at_start() {
  pc::host::write_standard_output("\r\n");
  pc::host::write_standard_output(rt::error_message(rt::code::startup_out_of_memory));
  pc::host::write_standard_output("\r\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!pc::host::keep_memory_reserve()) return out_of_memory_at_start();
  try {
    pc::host::computer host(argc, argv, environ);
    host.dos.program_files = {std::string(app::time_in_file), std::string(app::log_file)};
    rt::runtime runtime(host.machine);
    return runtime.run(app::main_sequence);
  } catch (const std::bad_alloc&) {
    return out_of_memory_at_start();
  }
}
