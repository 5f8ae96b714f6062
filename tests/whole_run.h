// A whole run of the program in-process, on a simulated PC of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/main_sequence.h"
#include "pc/sim/computer.h"
#include "rt/runtime.h"

namespace test_support {

struct whole_run {
  pc::sim::computer pc;

  // Standard input and output are files unless the run is on the console;
  // the clock reads 13:05:10 until a run says otherwise.
  explicit whole_run(bool console = false) {
    if (!console) pc.dos.stdout_info = pc.dos.stdin_info = 0;
    pc.dos.time = {13, 5, 10, 0};
  }
  // One run with `tail` typed after the program's name; the stream holds
  // only what this run wrote.
  int run(std::string_view tail) {
    pc.dos.standard_output.clear();
    pc.dos.set_command_tail(tail);
    rt::runtime r(pc.machine);
    return r.run(app::main_sequence);
  }
  int run(std::string_view tail, pc::dos_time time) {
    pc.dos.time = time;
    return run(tail);
  }
  // A file in the current directory, C:\.
  void put(const std::string& name, const std::string& bytes, bool read_only = false) {
    pc.dos.disk.put_file("C:\\" + name, bytes, read_only);
  }
  std::optional<std::string> file(const std::string& name) const { return pc.dos.disk.file("C:\\" + name); }
};

}  // namespace test_support
