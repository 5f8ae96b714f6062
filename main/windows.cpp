// Vornik Log on Windows: build the Windows PC, run the program on it, hand
// back its return code.
#include <new>

#include "app/main_sequence.h"
#include "main/out_of_memory.h"
#include "pc/memory_reserve.h"
#include "pc/win/computer.h"
#include "pc/win/standard_output.h"
#include "rt/runtime.h"

int wmain(int argc, wchar_t** argv, wchar_t** envp) {
  if (!pc::keep_memory_reserve()) return report_out_of_memory(pc::win::write_standard_output);
  try {
    pc::win::computer host(argc, argv, envp);
    rt::runtime runtime(host.machine);
    return runtime.run(app::main_sequence);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory(pc::win::write_standard_output);
  }
}
