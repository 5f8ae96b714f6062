// One run of the program: the run-time services over one machine.
//
// The object holds everything a run has (the console, the open file records, the
// text space, the error state), so that a test can run the whole program many
// times in one process against a fresh simulated PC. Every service that the main
// sequence calls takes the location value of that call first; a failure inside the
// call is reported with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pc/machine.h"
#include "rt/console.h"
#include "rt/files.h"
#include "rt/text.h"

namespace rt {

// The location value of one call of the main sequence.
struct location {
  std::uint16_t value;
};

class runtime;
using main_sequence_fn = void (*)(runtime&);

// The sizes of the data area (one segment of at most 64 KB): static data and
// stack below, the text space above them.
inline constexpr std::size_t data_area_limit = 0x10000;
inline constexpr std::size_t static_data_size = 2214;
inline constexpr std::size_t stack_size = 2048;
// Paragraphs of the program's code, between the prefix and the data area.
inline constexpr std::uint16_t code_paragraphs = 0x0600;

class runtime {
 public:
  explicit runtime(pc::machine& machine);
  runtime(const runtime&) = delete;
  runtime& operator=(const runtime&) = delete;
  ~runtime();

  // Program entry: start-up, the main sequence, one ending, the exit sequence.
  // Gives the return code the run hands back to DOS.
  int run(main_sequence_fn main_sequence);

  // --- Texts (values of the main sequence's variables live in the text space) --
  text_space& texts() { return texts_; }
  temp_text command_tail(location at);
  temp_text clock_text(location at);
  temp_text left_part(location at, text_arg t, std::int16_t n);
  temp_text right_part(location at, text_arg t, std::int16_t n);
  temp_text middle_part(location at, text_arg t, std::int16_t start, std::int16_t n);
  temp_text lower_case(location at, text_arg t);
  temp_text concatenation(location at, text_arg a, text_arg b);
  bool equal(location at, text_arg a, text_arg b);
  void assign(location at, text_var& variable, text_arg t);

  // --- Numbers ------------------------------------------------------------------
  temp_text number_text(location at, float x);
  double text_to_number(location at, text_arg t);

  // --- Console and files ----------------------------------------------------------
  void clear_screen(location at);
  // Write line: to the file selected for output, or to the console.
  void write_line(location at, text_arg t);
  void open(location at, text_arg name, std::int16_t file_number, std::int16_t mode);
  void select_output(location at, std::int16_t file_number);
  void select_input(location at, std::int16_t file_number);
  void read_field(location at, text_var& variable);
  void end_input_statement(location at);
  void close(location at, std::int16_t file_number);

  // The main sequence's last step: every open file closed.
  void normal_end(location at);

 private:
  class call;  // one service call of the main sequence in progress
  class low_level_divide_handler;
  class traps;
  struct low_level_failure {
    std::uint16_t message;
  };

  // What start-up has taken over so far, so that the exit sequence gives back
  // exactly that, once.
  struct taken_over {
    bool low_level_divide = false;  // vector 00h, step 4
    bool coprocessor_vectors = false;  // vectors 02h and 23h, step 5
    bool floating_point_vectors = false;  // vectors 34h to 3Dh, step 5
    bool traps = false;  // vectors 00h, 04h and 24h, step 7
    bool console = false;  // step 8
    bool break_setting = false;  // step 10
  };

  void start_up();
  static std::optional<std::string_view> no87_entry(std::string_view environment);
  void write_no87_text(std::string_view text);
  void error_stop(std::uint16_t code);
  void report(std::uint16_t code);
  void key_prompt();
  void exit_sequence();
  void console_text(std::string_view text);
  void console_line_end();
  void save_and_set(std::uint8_t number, pc::vector v, pc::vector& saved);

  pc::machine& machine_;
  text_space texts_;
  rt::console console_;
  rt::files files_;
  std::unique_ptr<traps> traps_;
  std::unique_ptr<low_level_divide_handler> low_level_divide_;
  pc::dos_version version_{};
  taken_over taken_;
  pc::vector saved_low_level_divide_{};
  pc::vector saved_traps_[3]{};  // 00h, 04h, 24h
  pc::vector saved_coprocessor_[2]{};  // 02h, 23h
  pc::vector saved_floating_point_[10]{};  // 34h to 3Dh
  bool saved_break_ = false;
  bool key_prompt_done_ = false;
  std::uint16_t run_error_code_ = 0;
  std::uint16_t location_ = 0;
  bool in_service_ = false;
  int return_code_ = 0;
};

}  // namespace rt
