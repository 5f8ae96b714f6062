// The console: the PC text screen reached through the BIOS and the video buffer,
// or, when standard output is not the console, a redirected byte stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/machine.h"

namespace rt {

class console {
 public:
  explicit console(pc::machine& machine);

  // Start-up: decides the output kind and the input kind (4400h on handles 1 and 0).
  void output_kind_test();
  // Start-up: reads the mode, width, rows and cursor; shows nothing yet.
  void prepare();
  void clear_screen();
  // Write line with no file selected.
  void write_line(std::string_view text);
  // A CR LF that the error stop or key prompt wrote through DOS: the output
  // position goes to column 1 of the next row, or stays on row N-1.
  void report_line_end();
  // At every end of the run once prepared: cursor, page and cursor type back.
  void finish();

  bool output_is_console() const;
  bool input_is_console() const;

  // Rows and columns of the display, counted from 1, and the output position.
  int width() const;
  int rows() const;
  int row() const;
  int column() const;
};

}  // namespace rt
