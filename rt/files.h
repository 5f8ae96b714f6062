// Sequential text files under file numbers 1 to 255.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "rt/text.h"

namespace rt {

namespace file_mode {
inline constexpr std::int16_t input = 1;
inline constexpr std::int16_t output = 2;
inline constexpr std::int16_t append = 8;
}  // namespace file_mode

class files {
 public:
  files(pc::dos& dos, text_space& space);

  void open(std::string_view name, std::int16_t file_number, std::int16_t record_length, std::int16_t mode);
  void select_output(std::int16_t file_number);
  void select_input(std::int16_t file_number);
  // Whether a file is selected for output: write line then goes to it.
  bool output_selected() const;
  // Write line to the file selected for output; ends the selection.
  void write_line(std::string_view text);
  // Read field from the file selected for input: the field's bytes.
  std::string read_field();
  void end_input_statement();
  // Closes each listed file that is open, in list order; an empty list closes all.
  void close(std::initializer_list<std::int16_t> file_numbers);
  // The error stop: the input selection ended, any output selection dropped.
  void end_selections();
  // The critical-error trap: the file being closed, or the handle being read by
  // append positioning, or the handle open has just created, closed at DOS and released.
  void release_interrupted();
};

}  // namespace rt
