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
  // position follows the cursor that DOS output left, which may stand on row N.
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
  // Whether the first screen operation has done its one-time work.
  bool screen_prepared() const { return screen_prepared_; }

 private:
  // The one-time work of the first operation that touches the display.
  void prepare_screen();
  // The clear screen's work after the one-time preparation: the viewport
  // blanked, the cursor hidden, the bottom row blanked, the output position home.
  void clear_display();
  void write_screen(std::string_view text);
  void write_redirected(std::string_view text);
  // One byte of a text on the screen, by the printable and control-byte rules.
  void screen_byte(std::uint8_t ch);
  // A printable byte (or a glyph) at the output position.
  void put_printable(std::uint8_t ch);
  void line_end();
  void scroll_viewport();
  // The page's cursor word in the BIOS data area follows the output position.
  void keep_cursor_word();

  pc::machine& machine_;
  bool output_console_ = true;
  bool input_console_ = true;
  bool screen_prepared_ = false;
  bool set_mode_first_ = false;  // the display was not in a supported text mode
  bool scroll_first_ = false;    // the cursor stood on row N at start-up
  pc::display_adapter adapter_ = pc::display_adapter::vga;
  std::uint8_t mode_ = 3;
  std::uint8_t page_ = 0;
  std::uint16_t start_cursor_type_ = 0x0607;
  int width_ = 80;
  int rows_ = 25;
  int row_ = 1;     // output position, counted from 1
  int column_ = 1;  // W+1: the row is full
};

}  // namespace rt
