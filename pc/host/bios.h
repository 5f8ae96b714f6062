// A PC display on the user's terminal: video memory is the truth, the terminal
// shows it.
//
// The display is the terminal on standard output, or the controlling terminal
// when standard output is redirected; with neither (or TERM unset or "dumb")
// the display is headless: everything works the same and nothing is drawn. A
// run in the background of its terminal draws nothing on it either, until it
// is brought to the foreground.
//
// The terminal keeps a copy of what it was last sent, so that a drawing sends
// only the cells that changed, in one write. Every byte is drawn as its PC
// glyph in UTF-8, never as a raw control byte, so that no text the program
// shows can steer the terminal.
//
// The terminal shows a view of the PC screen. A PC row wider than the terminal
// is wrapped onto as many terminal rows as it needs, so that every character
// is there to read; a terminal with fewer rows than that shows the rows that
// end with the cursor's, scrolling up as the cursor goes down, so that the
// last line written and the key prompt are always in sight and the cursor
// ends below everything written. On a terminal that holds the whole screen,
// the screen stands at its top left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/host/descriptor.h"
#include "pc/host/device_status.h"
#include "pc/video_bios.h"

namespace pc::host {

class bios final : public pc::video_bios {
 public:
  // The display of this process's terminal, as found now.
  bios();
  // A display on `fd` (not taken over) of the given size, whatever TERM says;
  // a negative `fd` gives a headless display. For tests.
  bios(int fd, int terminal_columns, int terminal_rows);
  ~bios() override;
  bios(const bios&) = delete;
  bios& operator=(const bios&) = delete;

  // No terminal to draw on.
  bool headless() const { return fd_ < 0; }
  // Whether the display draws on standard output itself.
  bool on_standard_output() const { return fd_ == 1; }
  // What standard output is (asked once, by the display of this process's
  // terminal; not known to a display made for a test).
  const device_status& standard_output() const { return standard_output_; }
  // Whether standard output is a terminal, drawn on or not.
  bool standard_output_is_terminal() const { return standard_output_.terminal; }

 private:
  // Draws whatever changed since the last drawing.
  void draw() override;
  // The bell goes out with the next drawing.
  void ring() override;
  // After a mode set the next drawing clears the terminal and draws
  // everything, so that nothing of what stood there before shows beside or
  // below the PC screen.
  void mode_set() override;
  // Where the PC screen lies on the terminal: the rows of the terminal that a
  // PC row takes, and the view's first row among all those rows.
  void lay_out();
  int view_top_for_cursor() const;
  // Moves the view down by `rows`: the terminal scrolls, what it showed goes
  // up into its history, and blank rows come in below.
  void scroll_view(std::string& out, int rows);
  void send(const std::string& bytes);
  void forget_terminal();  // the terminal's contents are unknown: draw everything
  void hide_cursor_guarded();
  void cursor_shown();
  void restore_terminal();
  // After the run was stopped and continued: is it in the foreground now, and
  // what did the terminal show meanwhile?
  void after_continuation();

  descriptor tty_;  // the controlling terminal, when this display opened it
  int fd_ = -1;     // where the display draws: standard output or tty_
  int terminal_columns_ = 80;
  int terminal_rows_ = 25;
  device_status standard_output_;
  bool background_ = false;  // the run is not in the terminal's foreground
  int continuations_seen_ = 0;

  // The terminal rows that one PC row takes, the terminal columns that each
  // of them shows, and the terminal rows that show the screen.
  int row_parts_ = 1;
  int part_columns_ = 80;
  int view_rows_ = 25;
  // The first of the PC screen's terminal rows (row_parts_ per PC row) that
  // the terminal's top row shows.
  int view_top_ = 0;

  // What the terminal shows, as far as this display knows: per cell of the
  // view (view_rows_ by part_columns_).
  static constexpr std::uint32_t unknown = 0xFFFFFFFF;
  std::vector<std::uint32_t> shown_;  // character | attribute << 8, per cell
  std::vector<bool> row_unknown_;     // a row not drawn yet: the rest of it is erased too
  bool clear_terminal_ = false;
  int terminal_row_ = -1;  // where the terminal's cursor stands; -1 unknown
  int terminal_column_ = -1;
  int terminal_attribute_ = -1;
  bool cursor_hidden_ = false;
  std::string pending_;  // bytes to go out with the next drawing (a bell)
};

}  // namespace pc::host
