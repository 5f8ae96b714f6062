// A small program over the host PC for the terminal test: the clear screen and
// five lines through the console, as a run of the program shows its banner.
#include "pc/host/computer.h"
#include "rt/console.h"

extern char** environ;

int main(int argc, char** argv) {
  pc::host::computer host(argc, argv, environ);
  rt::console console(host.machine);
  console.prepare();
  console.output_kind_test();
  console.clear_screen();
  console.write_line("");
  console.write_line("Console demo");
  console.write_line("a control byte: \x01 and a tab:\tend");
  console.write_line("");
  console.write_line("last line");
  console.finish();
  return 0;
}
