// Start-up, the endings and the traps, against the simulated PC.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "pc/sim/computer.h"
#include "rt/error.h"
#include "rt/runtime.h"
#include "whole_run.h"

namespace {

using namespace std::string_literals;

// What the main sequence of a test saw.
struct seen {
  bool ran = false;
  std::size_t text_space = 0;
};
seen last;

void note_run(rt::runtime& run) {
  last.ran = true;
  last.text_space = run.texts().size();
  run.normal_end({0x0359});
}

// A main sequence whose clock reading fails with the code a test puts in `fail_with`.
std::uint16_t fail_with = 0;
void fail_in_clock_text(rt::runtime& run) {
  run.clock_text({0x0141});
  run.normal_end({0x0359});
}

struct redirected_pc : pc::sim::computer {
  redirected_pc() {
    dos.stdout_info = 0;  // a file
    dos.stdin_info = 0;
  }
  int run(rt::main_sequence_fn main) {
    last = {};
    rt::runtime r(machine);
    return r.run(main);
  }
};

TEST(StartUp, DosVersions) {
  const struct {
    pc::dos_version version;
    bool runs;
    int code;
    std::string out;
  } cases[] = {
      {{1, 10}, false, 0, ""},
      {{2, 0}, false, 1, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 1}, false, 1, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 10}, true, 0, ""},
      {{3, 30}, true, 0, ""},
      {{6, 22}, true, 0, ""},
  };
  for (const auto& c : cases) {
    redirected_pc pc;
    pc.dos.version = c.version;
    const auto vectors = pc.dos.vectors.all();
    EXPECT_EQ(pc.run(note_run), c.code) << int(c.version.major) << '.' << int(c.version.minor);
    EXPECT_EQ(last.ran, c.runs);
    EXPECT_EQ(pc.dos.standard_output, c.out);
    EXPECT_EQ(pc.dos.vectors.all(), vectors);
  }
}

TEST(StartUp, MemoryDecidesTheTextSpace) {
  constexpr std::uint16_t below_data = 0x10 + rt::code_paragraphs;
  const struct {
    std::uint16_t block;
    bool runs;
    std::size_t text_space;
    std::uint16_t kept;
  } cases[] = {
      {0xA000, true, 61274, below_data + 0x1000},
      {below_data + 0x1000, true, 61274, below_data + 0x1000},
      {below_data + 0x800, true, 0x8000 - 4262, below_data + 0x800},
      // The data area must reach above the top of the stack.
      {below_data + 266, false, 0, below_data + 266},
      {below_data + 267, true, 267 * 16 - 4262, below_data + 267},
  };
  for (const auto& c : cases) {
    redirected_pc pc;
    pc.bios.set_coprocessor(true);
    pc.dos.memory_block = c.block;
    const auto vectors = pc.dos.vectors.all();
    EXPECT_EQ(pc.run(note_run), c.runs ? 0 : 1);
    EXPECT_EQ(pc.dos.vectors.all(), vectors);
    EXPECT_EQ(last.ran, c.runs);
    EXPECT_EQ(last.text_space, c.text_space);
    EXPECT_EQ(pc.dos.memory_block, c.kept);
    EXPECT_EQ(pc.dos.standard_output, c.runs ? "" : "\r\nOut of memory\r\n");
  }
}

TEST(StartUp, No87EntryIsShownWithoutItsLeadingBlanks) {
  const struct {
    std::vector<std::string_view> environment;
    std::string out;
  } cases[] = {
      {{"PATH=C:\\", "NO87=  hello there"}, "hello there\r\n"},
      {{"NO87=   "}, ""},
      {{"NO87="}, ""},
      {{"no87=x"}, ""},
      {{"XNO87=x"}, ""},
      {{"NO87 =x"}, ""},
      {{"NO87=\tx"}, "\tx\r\n"},
  };
  for (const auto& c : cases) {
    redirected_pc pc;
    pc.dos.environment_block.clear();
    for (auto e : c.environment) pc.dos.environment_block.append(e).push_back('\0');
    pc.dos.environment_block.push_back('\0');
    EXPECT_EQ(pc.run(note_run), 0);
    EXPECT_EQ(pc.dos.standard_output, c.out);
    EXPECT_TRUE(last.ran);
  }
}

TEST(StartUp, CoprocessorVectorsOnlyWhenOneIsThereAndNo87IsNot) {
  const struct {
    bool coprocessor;
    const char* environment;
    bool taken;
  } cases[] = {{false, "", false}, {true, "", true}, {true, "NO87=", false}, {true, "NO87=  x", false}};
  for (const auto& c : cases) {
    redirected_pc pc;
    pc.bios.set_coprocessor(c.coprocessor);
    pc.dos.set_environment({c.environment});
    pc.run(note_run);
    std::size_t sets = 0;
    for (const auto& r : pc.dos.requests_of(pc::dos_function::set_vector)) sets += r.handle == 0x02 || r.handle == 0x23;
    EXPECT_EQ(sets, c.taken ? 4u : 0u) << c.environment;  // taken, then given back
  }
}

// The Ctrl-C handler that was there before the run.
struct previous_ctrl_c : pc::interrupt_code {
  int entered = 0;
  void interrupt(std::uint8_t number, std::uint16_t) override { entered += number == 0x23; }
};

pc::sim::dos* ctrl_c_dos = nullptr;
void ctrl_c_while_running(rt::runtime& run) {
  ctrl_c_dos->vectors.interrupt(0x23);
  run.normal_end({0x0359});
}

TEST(Traps, CtrlCGivesTheCoprocessorVectorsBackAndPassesOn) {
  redirected_pc pc;
  pc.bios.set_coprocessor(true);
  previous_ctrl_c previous;
  pc.dos.vectors.set(0x23, {pc::far_ptr{0x0070, 0x0123}, &previous});
  const auto vectors = pc.dos.vectors.all();
  ctrl_c_dos = &pc.dos;
  EXPECT_EQ(pc.run(ctrl_c_while_running), 0);
  EXPECT_EQ(previous.entered, 1);
  EXPECT_EQ(pc.dos.vectors.all(), vectors);
  // Given back by the handler, so the exit sequence has nothing more to give.
  std::size_t sets = 0;
  for (const auto& r : pc.dos.requests_of(pc::dos_function::set_vector)) sets += r.handle == 0x02 || r.handle == 0x23;
  EXPECT_EQ(sets, 4u);
}

TEST(Exit, GivesBackEveryVectorAndTheBreakSetting) {
  for (const bool break_on : {false, true}) {
    for (const auto main : {note_run, fail_in_clock_text}) {
      redirected_pc pc;
      pc.bios.set_coprocessor(true);
      pc.dos.break_checking = break_on;
      fail_with = 53;
      pc.dos.before_request = [](const pc::sim::request& r) {
        if (r.function == pc::dos_function::get_time) throw rt::run_error{fail_with};
      };
      const auto vectors = pc.dos.vectors.all();
      pc.run(main);
      EXPECT_EQ(pc.dos.vectors.all(), vectors);
      EXPECT_EQ(pc.dos.break_checking, break_on);
      // The break checking was off while the program ran.
      const auto sets = pc.dos.requests_of(pc::dos_function::set_break_checking);
      ASSERT_EQ(sets.size(), 2u);
      EXPECT_EQ(sets[0].argument, 0u);
    }
  }
}

TEST(ErrorStop, ReportLineAndReturnCode) {
  const struct {
    std::uint16_t code;
    std::string message;
    int return_code;
  } cases[] = {
      {53, "File not found", 53},      {62, "Input past end of file", 62},  {6, "Overflow", 6},
      {13, "Type mismatch", 13},       {1, "Unprintable error", 1},         {100, "Unprintable error", 100},
      {255, "Unprintable error", 255}, {0x9000, "String space corrupt", 1},
  };
  for (const auto& c : cases) {
    redirected_pc pc;
    fail_with = c.code;
    pc.dos.before_request = [](const pc::sim::request& r) {
      if (r.function == pc::dos_function::get_time) throw rt::run_error{fail_with};
    };
    EXPECT_EQ(pc.run(fail_in_clock_text), c.return_code);
    const std::string segment = "1244";  // the sim's prefix at 1234h, code 10h above
    EXPECT_EQ(pc.dos.standard_output, "\r\n" + c.message + " in module VORNIK10 at address " + segment + ":0141\r\n");
    // One character per direct console output request.
    EXPECT_EQ(pc.dos.requests_of(pc::dos_function::direct_console_output).size(), pc.dos.standard_output.size());
  }
}

TEST(ErrorStop, StartUpFailureHasNoLocationPart) {
  redirected_pc pc;
  fail_with = 0x9802;
  pc.dos.before_request = [](const pc::sim::request& r) {
    if (r.function == pc::dos_function::get_time) throw rt::run_error{fail_with};
  };
  EXPECT_EQ(pc.run(fail_in_clock_text), 1);
  EXPECT_EQ(pc.dos.standard_output, "\r\nOut of memory\r\n");
}

// A divide fault that comes from the code at vector 00h.
void divide_fault_on(pc::sim::dos& dos, std::uint16_t function, std::uint8_t vector_number) {
  dos.before_request = [&dos, function, vector_number, done = false](const pc::sim::request& r) mutable {
    if (!done && r.function == function && (function != pc::dos_function::set_vector || r.handle == vector_number)) {
      done = true;
      dos.vectors.interrupt(0x00);
    }
  };
}

TEST(Traps, DivideFaultBeforeTheTrapIsLowLevelFailure) {
  // Start-up sets vector 34h for the floating point after the low-level
  // divide handler takes vector 00h and before the divide trap does.
  redirected_pc pc;
  divide_fault_on(pc.dos, pc::dos_function::set_vector, 0x34);
  const auto vectors = pc.dos.vectors.all();
  EXPECT_EQ(pc.run(note_run), 255);
  EXPECT_FALSE(last.ran);
  EXPECT_EQ(pc.dos.standard_output, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
  EXPECT_EQ(pc.dos.vectors.all(), vectors);
}

TEST(Traps, DivideFaultBetweenTheLastTwoExitStepsIsLowLevelFailure) {
  // The exit sequence gives vector 34h back after the divide trap has given
  // vector 00h back to the low-level divide handler.
  redirected_pc pc;
  const auto vectors = pc.dos.vectors.all();
  int sets_of_34h = 0;
  pc.dos.before_request = [&](const pc::sim::request& r) {
    if (r.function == pc::dos_function::set_vector && r.handle == 0x34 && ++sets_of_34h == 2)
      pc.dos.vectors.interrupt(0x00);
  };
  EXPECT_EQ(pc.run(note_run), 255);
  EXPECT_TRUE(last.ran);
  EXPECT_EQ(pc.dos.standard_output, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
  EXPECT_EQ(pc.dos.vectors.all(), vectors);
}

TEST(Traps, DivideFaultWhileTheMainSequenceRunsIsError11) {
  redirected_pc pc;
  divide_fault_on(pc.dos, pc::dos_function::get_time, 0);
  EXPECT_EQ(pc.run(fail_in_clock_text), 11);
  EXPECT_EQ(pc.dos.standard_output, "\r\nDivision by zero in module VORNIK10 at address 1244:0141\r\n");
}

TEST(Traps, OverflowInsideAServiceIsError5) {
  redirected_pc pc;
  pc.dos.before_request = [&pc](const pc::sim::request& r) {
    if (r.function == pc::dos_function::get_time) pc.dos.vectors.interrupt(0x04);
  };
  EXPECT_EQ(pc.run(fail_in_clock_text), 5);
  EXPECT_EQ(pc.dos.standard_output, "\r\nIllegal function call in module VORNIK10 at address 1244:0141\r\n");
}

// The overflow check in the main sequence's own code, between two calls.
pc::vector_table* overflow_vectors = nullptr;
void overflow_between_calls(rt::runtime& run) {
  run.clock_text({0x0141});
  overflow_vectors->interrupt(0x04);
  run.normal_end({0x0359});
}

TEST(Traps, OverflowInTheMainSequencesOwnCodeIsError6) {
  redirected_pc pc;
  overflow_vectors = &pc.dos.vectors;
  EXPECT_EQ(pc.run(overflow_between_calls), 6);
  EXPECT_EQ(pc.dos.standard_output, "\r\nOverflow in module VORNIK10 at address 1244:0141\r\n");
}

TEST(Traps, CoprocessorFaultsGoToTheFaultMapping) {
  const struct {
    std::uint16_t status;
    int error;
  } cases[] = {
      {0x0008, 6},   // overflow
      {0x0001, 6},   // invalid operation
      {0x0004, 11},  // division by zero
      {0x0041, 5},   // register stack fault
      {0x0010, 5},   // anything else
  };
  for (const auto& c : cases) {
    redirected_pc pc;
    pc.bios.set_coprocessor(true);
    pc.dos.before_request = [&pc, status = c.status](const pc::sim::request& r) {
      if (r.function == pc::dos_function::get_time) pc.dos.vectors.interrupt(0x02, status);
    };
    EXPECT_EQ(pc.run(fail_in_clock_text), c.error) << c.status;
  }
}

// --- A fault at any moment of a whole run ------------------------------------------

// The events of a run on the simulated PC, DOS requests and BIOS calls alike,
// counted in the order they come; `fault` strikes before event `at` is
// carried out.
struct events {
  long count = 0;
  long at = -1;
  long break_switched_off = -1;  // the event that switches Ctrl-Break checking off at start-up
  std::function<void()> fault;

  void attach(pc::sim::computer& pc) {
    pc.dos.before_request = [this](const pc::sim::request& r) {
      if (r.function == pc::dos_function::set_break_checking && r.argument == 0 && break_switched_off < 0)
        break_switched_off = count;
      next();
    };
    pc.bios.before_call = [this](const pc::sim::bios_call&) { next(); };
  }
  void next() {
    if (count++ == at) fault();
  }
};

// A whole run: on the console (an error then ends with the key prompt) or
// redirected, with or without a coprocessor, with or without a time-in file.
struct scenario {
  const char* what;
  bool console;
  bool coprocessor;
  std::optional<std::string> time_in;
  std::string tail;
};

const scenario scenarios[] = {
    {"error on the console", true, false, std::nullopt, " /o"},
    {"time-out redirected, coprocessor", false, true, " 754.9333\r\n12:34:56\r\n", " /o"},
    // The entry goes out in two writes, one in write line and one at the close.
    {"time-out of a long entry", false, false, " 754.9333\r\n" + std::string(600, 'c') + "\r\n", " /o"},
    {"time-in over a longer one on the console, coprocessor", true, true, " 1.666667E-02\r\n00:00:01\r\n", " /i"},
};

struct faulted {
  int code = 0;
  std::string shown;  // the redirected stream, or the screen's rows
  std::optional<std::string> time_in, log;
  long events = 0;
  long break_switched_off = -1;
};

// The files a faulted run leaves: the time-in as it was or a first part of
// the undisturbed run's, the log as it was or the undisturbed run's.
void expect_files(const scenario& s, const faulted& f, const faulted& undisturbed) {
  EXPECT_TRUE(f.time_in == s.time_in || (f.time_in && undisturbed.time_in->starts_with(*f.time_in)))
      << f.time_in.value_or("<none>");
  EXPECT_TRUE(f.log == "old\r\n" || f.log == undisturbed.log) << f.log.value_or("<none>");
}

// One run of a scenario with `fault` at event `at` (-1: none). Afterwards
// every vector, the Ctrl-Break setting and DOS's handles are as before, and
// nothing has left the run.
faulted run_with_fault(const scenario& s, long at, const std::function<void(pc::sim::computer&)>& fault) {
  test_support::whole_run m(s.console);
  m.pc.bios.set_coprocessor(s.coprocessor);
  if (s.time_in) m.put("VORNIKIN.DAT", *s.time_in);
  m.put("VORNIK.LOG", "old\r\n");
  m.pc.dos.break_checking = true;
  const auto vectors = m.pc.dos.vectors.all();
  events e;
  e.at = at;
  e.fault = [&] { fault(m.pc); };
  e.attach(m.pc);
  faulted f;
  EXPECT_NO_THROW(f.code = m.run(s.tail));
  m.pc.dos.before_request = nullptr;
  m.pc.bios.before_call = nullptr;
  EXPECT_EQ(m.pc.dos.vectors.all(), vectors);
  EXPECT_TRUE(m.pc.dos.break_checking);
  EXPECT_EQ(m.pc.dos.disk.files_open(), 0u);
  f.shown = m.pc.dos.standard_output;
  for (int row = 0; s.console && row < 25; ++row) f.shown += m.pc.bios.row_text(row) + "\r\n";
  f.time_in = m.file("VORNIKIN.DAT");
  f.log = m.file("VORNIK.LOG");
  f.events = e.count;
  f.break_switched_off = e.break_switched_off;
  return f;
}

TEST(FaultAnywhere, ADivideFaultAtEveryRequestEndsAsTheTrapsSay) {
  const auto divide_fault = [](pc::sim::computer& pc) { pc.dos.vectors.interrupt(0x00); };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    const faulted undisturbed = run_with_fault(s, -1, divide_fault);
    // What each moment gave: u the run as without the fault (vector 00h is
    // still DOS's own), L the low-level failure (the low-level divide handler
    // holds vector 00h), T error 11 (the divide trap holds it).
    std::string moments;
    for (long at = 0; at < undisturbed.events; ++at) {
      SCOPED_TRACE(at);
      const faulted f = run_with_fault(s, at, divide_fault);
      expect_files(s, f, undisturbed);
      if (f.code == 255) {
        EXPECT_NE(f.shown.find("run-time error R6003\r\n- integer divide by 0\r\n"), std::string::npos);
        moments += 'L';
      } else if (f.code == 11) {
        EXPECT_NE(f.shown.find("Division by zero in module VORNIK10 at address 1244:"), std::string::npos);
        moments += 'T';
      } else {
        EXPECT_EQ(f.code, undisturbed.code);
        EXPECT_EQ(f.shown, undisturbed.shown);
        moments += 'u';
      }
    }
    // The handler that vector 00h holds goes from DOS's own to the low-level
    // divide handler, to the divide trap while the main sequence, the error
    // stop and the exit sequence up to its giving back of the traps run, and
    // back to the low-level divide handler to the end.
    EXPECT_TRUE(std::regex_match(moments, std::regex("u+L+T+L+"))) << moments;
  }
}

TEST(FaultAnywhere, AFailedAllocationAtEveryRequestIsOutOfMemory) {
  const auto no_memory = [](pc::sim::computer&) { throw std::bad_alloc(); };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    const faulted undisturbed = run_with_fault(s, -1, no_memory);
    for (long at = 0; at < undisturbed.events; ++at) {
      SCOPED_TRACE(at);
      const faulted f = run_with_fault(s, at, no_memory);
      expect_files(s, f, undisturbed);
      // Start-up ends when Ctrl-Break checking is switched off: memory that
      // start-up could not have is its own failure, memory a service (or the
      // ending) could not have is error 7 at the call in progress.
      if (at <= undisturbed.break_switched_off) {
        EXPECT_EQ(f.code, 1);
        EXPECT_NE(f.shown.find("Out of memory"), std::string::npos);
        EXPECT_EQ(f.shown.find("Out of memory in module"), std::string::npos);
      } else {
        EXPECT_EQ(f.code, 7);
        EXPECT_NE(f.shown.find("Out of memory in module VORNIK10 at address 1244:"), std::string::npos);
      }
    }
  }
}

}  // namespace
