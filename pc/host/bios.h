// A PC display on the user's terminal: video memory is the truth, the terminal
// shows it.
//
// The display is the terminal on standard output, or the controlling terminal
// when standard output is redirected; with neither (or TERM unset or "dumb")
// the display is headless: everything works the same and nothing is drawn.
// The terminal keeps a copy of what it was last sent, so that a drawing sends
// only the cells that changed, in one write. Every byte is drawn as its PC
// glyph in UTF-8, never as a raw control byte, so that no text the program
// shows can steer the terminal.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/host/descriptor.h"
#include "pc/video_memory.h"

namespace pc::host {

// The glyph of a byte, as the terminal is sent it.
using ::pc::glyph;

class bios final : public pc::bios {
 public:
  // The display of this process's terminal, as found now.
  bios();
  // A display on `fd` (not taken over) of the given size, whatever TERM says;
  // a negative `fd` gives a headless display. For tests.
  bios(int fd, int terminal_columns, int terminal_rows);
  ~bios() override;
  bios(const bios&) = delete;
  bios& operator=(const bios&) = delete;

  bool headless() const { return fd_ < 0; }
  const video_memory& screen() const { return screen_; }

  std::uint16_t equipment_list() override;
  display_adapter adapter() override;
  video_mode_info get_video_mode() override;
  std::uint8_t font_information(std::uint8_t dl) override;
  cursor_info get_cursor(std::uint8_t page) override;
  void set_video_mode(std::uint8_t mode, std::uint8_t rows) override;
  void set_palette(const std::uint8_t registers[17]) override;
  void set_cursor_type(std::uint16_t type) override;
  void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  void select_page(std::uint8_t page) override;
  void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                 std::uint8_t right) override;
  void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) override;
  void teletype(std::uint8_t ch) override;
  std::uint8_t* video_buffer(std::uint8_t page) override { return screen_.buffer(page); }
  std::uint16_t& cursor_word(std::uint8_t page) override { return screen_.cursor_word(page); }
  // Draws whatever changed since the last drawing.
  void video_written() override { draw(); }

 private:
  // Picks the text mode that suits the terminal's size.
  void choose_mode();
  void draw();
  void send(const std::string& bytes);
  void forget_terminal();  // the terminal's contents are unknown: draw everything
  void hide_cursor_guarded();
  void cursor_shown();
  void restore_terminal();

  video_memory screen_;
  descriptor tty_;  // the controlling terminal, when this display opened it
  int fd_ = -1;     // where the display draws: standard output or tty_
  int terminal_columns_ = 80;
  int terminal_rows_ = 25;

  // What the terminal shows, as far as this display knows.
  static constexpr std::uint32_t unknown = 0xFFFFFFFF;
  std::vector<std::uint32_t> shown_;  // character | attribute << 8, per cell
  std::vector<bool> row_unknown_;     // a row not drawn yet: the rest of it is erased too
  bool clear_terminal_ = false;
  int terminal_row_ = -1;  // where the terminal's cursor stands; -1 unknown
  int terminal_column_ = -1;
  int terminal_attribute_ = -1;
  bool cursor_hidden_ = false;
  std::string pending_;  // bytes to go out with the next drawing (a bell)

  bool handlers_installed_ = false;
  struct sigaction saved_actions_[3]{};
};

}  // namespace pc::host
