// Start-up and exit: the frame of one run.
//
// Start-up takes the machine over from DOS one part at a time (interrupt
// vectors, the console, the Ctrl-Break setting), sets up the text space and
// enters the main sequence once. Whatever ending the run takes, the exit
// sequence gives back exactly the parts that start-up took, once. In between,
// the traps installed here turn processor faults, coprocessor faults and DOS
// critical errors into run-time errors, with the error numbers of the error
// stop's tables (error_stop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pc/machine.h"
#include "rt/console.h"
#include "rt/error_stop.h"
#include "rt/files.h"
#include "rt/text.h"

namespace rt {

class runtime;
using main_sequence_fn = void (*)(runtime&);

// The data area: one segment of at most 64 KB (the reach of a 16-bit offset)
// that begins with the program's static data, then its stack, then the text
// space up to the end of the area. The static data (the main sequence's
// variables and constants, the run-time's own records) and the stack are the
// program's as it was built; together they take 4,262 bytes.
inline constexpr std::size_t data_area_limit = 0x10000;
inline constexpr std::size_t static_data_size = 2214;
inline constexpr std::size_t stack_size = 2048;
static_assert(full_text_space == data_area_limit - static_data_size - stack_size,
              "the text space of a whole data area is what the static data and the stack leave of it");

// The program's memory block begins with the program segment prefix (100h
// bytes, 10h paragraphs of 16 bytes), then the code (6000h bytes, the program's
// code as it was built), then the data area.
inline constexpr std::size_t paragraph_size = 16;
inline constexpr std::uint16_t code_paragraphs = 0x0600;

class startup {
 public:
  startup(pc::machine& machine, text_space& texts, console& console, files& files, error_stop& stop);
  startup(const startup&) = delete;
  startup& operator=(const startup&) = delete;
  ~startup();

  // Program entry: start-up, the main sequence over `services`, one ending,
  // the exit sequence. Gives the return code the run hands back to DOS.
  // Whatever fails on the way, in start-up, in the main sequence, in the error
  // stop or in the exit sequence, ends as the traps and the error stop say:
  // nothing leaves the run but its return code.
  int run(main_sequence_fn main_sequence, runtime& services);

 private:
  class low_level_divide_handler;
  class traps;
  struct low_level_failure {
    std::uint16_t message;
  };

  // One vector that start-up takes over: the value it had before, and whether
  // start-up's own value is in it now. Each vector of a group counts on its
  // own, so that whatever ends start-up or the exit sequence part-way through a
  // group, exactly the vectors set are given back.
  struct taken_vector {
    std::uint8_t number = 0;
    pc::vector saved{};
    bool taken = false;
  };

  // What start-up has taken over besides the vectors, so that the exit
  // sequence gives back exactly that, once.
  struct taken_over {
    bool console = false;        // the console, prepared
    bool break_setting = false;  // Ctrl-Break checking, saved and switched off
  };

  void start_up();
  static std::optional<std::string_view> no87_entry(std::string_view environment);
  void write_no87_text(std::string_view text);
  void exit_sequence();
  void take(taken_vector& t, pc::vector v);
  void give_back(taken_vector& t);

  pc::machine& machine_;
  text_space& texts_;
  rt::console& console_;
  rt::files& files_;
  rt::error_stop& error_stop_;
  std::unique_ptr<traps> traps_;
  std::unique_ptr<low_level_divide_handler> low_level_divide_;
  pc::dos_version version_{};
  taken_over taken_;
  taken_vector low_level_divide_vector_;     // 00h, for the low-level divide handler
  taken_vector trap_vectors_[3];             // 00h, 04h, 24h
  taken_vector coprocessor_vectors_[2];      // 02h, 23h, when the coprocessor is used
  taken_vector floating_point_vectors_[10];  // 34h to 3Dh
  bool saved_break_ = false;
  // The main sequence has begun: a failed allocation from here on is the
  // numbered error 7, before it the start-up failure.
  bool main_sequence_entered_ = false;
  bool key_prompt_done_ = false;
};

}  // namespace rt
