// Vornik Log on Windows: build the Windows PC, run the program on it, hand
// back its return code.
#include "app/main_sequence.h"
#include "pc/win/computer.h"
#include "rt/runtime.h"

int wmain(int argc, wchar_t** argv, wchar_t** envp) {
  pc::win::computer host(argc, argv, envp);
  rt::runtime runtime(host.machine);
  return runtime.run(app::main_sequence);
}
