/*
 * Answers video requests from the video memory this class owns. Mode changes end in the mode_set
 * hook and a teletype byte ends in draw; cursor, page, scroll and cell changes only alter the
 * memory and start no drawing themselves.
 */
#include "pc/video_bios.h"

namespace pc {

std::uint16_t video_bios::equipment_list() { return 0x0020; }
display_adapter video_bios::adapter() { return display_adapter::vga; }

video_mode_info video_bios::get_video_mode() { return {screen_.mode(), screen_.columns(), screen_.active_page()}; }

std::uint8_t video_bios::font_information(std::uint8_t) { return static_cast<std::uint8_t>(screen_.rows() - 1); }

cursor_info video_bios::get_cursor(std::uint8_t page) {
  return {screen_.cursor_row(page), screen_.cursor_column(page), screen_.cursor_type()};
}

void video_bios::set_video_mode(std::uint8_t mode, std::uint8_t rows) {
  // set_mode stores any non-zero row count for a text mode, so the choice is narrowed here.
  if (rows != 43 && rows != 50) rows = 25;
  screen_.set_mode(mode, rows);
  mode_set();
}

void video_bios::set_palette(const std::uint8_t*) {}

void video_bios::set_cursor_type(std::uint16_t type) { screen_.set_cursor_type(type); }

void video_bios::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  screen_.set_cursor(page, row, column);
}

void video_bios::select_page(std::uint8_t page) { screen_.select_page(page); }

void video_bios::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                           std::uint8_t bottom, std::uint8_t right) {
  screen_.scroll_up(screen_.active_page(), lines, attribute, top, left, bottom, right);
}

void video_bios::write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) {
  screen_.write_char_attribute(page, ch, attribute, count);
}

void video_bios::teletype(std::uint8_t ch) {
  // Ringing comes before drawing: a display may only note the bell in ring and sound it in draw,
  // as the Windows console does.
  if (screen_.teletype(ch)) ring();
  draw();
}

void video_bios::choose_mode(int columns, int rows, bool drawn) {
  const std::uint8_t mode = columns < 80 ? 0x01 : 0x03;
  std::uint8_t text_rows = 25;
  if (drawn) {
    // The bottom row need not fit: a window of 49 rows gets 50, one of 48 gets 43.
    if (rows >= 49)
      text_rows = 50;
    else if (rows >= 42)
      text_rows = 43;
  }
  screen_.set_mode(mode, text_rows);
  mode_set();
}

}  // namespace pc
