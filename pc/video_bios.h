// The BIOS video services of a VGA over video memory, as every machine's
// display answers them: the modes, cursors, pages and cells are those of the
// video memory it owns, and a display shows them in its own way.
//
// A display that draws (the terminal, the Windows console) says how through
// three hooks: draw, which shows what changed since the last drawing (after
// each teletype byte and whenever cells were written straight into the
// buffer); ring, for the bell of a teletype BEL; and mode_set, after the
// screen was set up anew by a mode set. By default a display draws nothing.
#pragma once

#include <cstdint>

#include "pc/bios.h"
#include "pc/video_memory.h"

namespace pc {

class video_bios : public bios {
 public:
  const video_memory& screen() const { return screen_; }

  // Bits 4 and 5 = 10b: an 80-column colour display at start; bit 1 clear: no
  // coprocessor, whose work the run-time's own floating point does.
  std::uint16_t equipment_list() override;
  display_adapter adapter() override;
  video_mode_info get_video_mode() override;
  // A VGA BIOS has 1130h: DL comes back as the screen's rows less one.
  std::uint8_t font_information(std::uint8_t dl) override;
  cursor_info get_cursor(std::uint8_t page) override;
  // A VGA gives 25, 43 or 50 rows; any other row count is taken as 25.
  void set_video_mode(std::uint8_t mode, std::uint8_t rows) override;
  // The display keeps its own colours.
  void set_palette(const std::uint8_t registers[17]) override;
  // Cursor and page changes are drawn with the next drawing.
  void set_cursor_type(std::uint16_t type) override;
  void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  void select_page(std::uint8_t page) override;
  void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                 std::uint8_t right) override;
  void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) override;
  void teletype(std::uint8_t ch) override;
  std::uint8_t* video_buffer(std::uint8_t page) override { return screen_.buffer(page); }
  std::uint16_t& cursor_word(std::uint8_t page) override { return screen_.cursor_word(page); }
  void video_written() override { draw(); }

 protected:
  // Sets the text mode that suits a window of `columns` by `rows` cells: 40
  // columns in one narrower than 80; the most rows whose text viewport (all
  // rows but the bottom one) fits, 25 when none does or when the display
  // draws nothing. Then mode_set.
  void choose_mode(int columns, int rows, bool drawn);

  virtual void draw() {}
  virtual void ring() {}
  virtual void mode_set() {}

  video_memory screen_;
};

}  // namespace pc
