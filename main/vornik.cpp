// Vornik Log on this operating system: build the host PC, run the program on it,
// hand back its return code.
#include "app/main_sequence.h"
#include "pc/host/computer.h"
#include "rt/runtime.h"

extern char** environ;

int main(int argc, char** argv) {
  pc::host::computer host(argc, argv, environ);
  rt::runtime runtime(host.machine);
  return runtime.run(app::main_sequence);
}
