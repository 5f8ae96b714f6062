// Vornik Log on this operating system: build the host PC, run the program on it,
// hand back its return code.
#include <new>
#include <string>

#include "app/banner.h"
#include "app/main_sequence.h"
#include "main/out_of_memory.h"
#include "pc/host/computer.h"
#include "pc/host/standard_output.h"
#include "pc/memory_reserve.h"
#include "rt/runtime.h"

extern char** environ;

int main(int argc, char** argv) {
  if (!pc::keep_memory_reserve()) return report_out_of_memory(pc::host::write_standard_output);
  try {
    pc::host::computer host(argc, argv, environ);
    host.dos.program_files = {std::string(app::time_in_file), std::string(app::log_file)};
    rt::runtime runtime(host.machine);
    return runtime.run(app::main_sequence);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory(pc::host::write_standard_output);
  }
}
