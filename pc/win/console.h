// A PC display in the Windows console: video memory is the truth, the
// console's screen buffer shows it.
//
// The display is the console screen buffer of standard output, or the
// console's own (CONOUT$) when standard output is redirected; a process with
// no console is headless: everything works the same and nothing is drawn.
// The PC screen stands in the console window as it is found at the start,
// from its top left corner: cells written with their PC glyphs as Unicode and
// their colours, the cursor placed and shaped like the PC's. A window with
// fewer rows than the PC screen shows the rows that end with the cursor's
// row, so that the last line written and the key prompt are always in view;
// a window narrower than the PC screen shows each PC row on as many console
// rows as it needs. The cursor's shape and the console's input mode are
// given back when the display goes, and when Ctrl-C, Ctrl-Break or the
// console's closing ends the process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "pc/video_bios.h"
#include "pc/win/unique_handle.h"

namespace pc::win {

// One key press at the console: keys typed ahead are thrown away first; Shift,
// Ctrl, Alt and the lock keys count for nothing on their own; Ctrl-C is a key
// like any other; whatever comes in after the press is thrown away too. The
// byte is the key's character in the PC's character set, 00h for a key that
// has none (a cursor or function key); 0Dh when the console gives no key.
std::uint8_t read_key_press(HANDLE console_input);

// Whether a handle is a console's (input or screen buffer).
bool is_console(HANDLE h);

class bios final : public pc::video_bios {
 public:
  // The display of this process's console, as found now.
  bios();
  // A display on `screen` (not taken over) inside `window` of its buffer,
  // whatever the console's own window is; INVALID_HANDLE_VALUE gives a
  // headless display. For tests.
  bios(HANDLE screen, SMALL_RECT window);
  ~bios() override;
  bios(const bios&) = delete;
  bios& operator=(const bios&) = delete;

  bool headless() const { return screen_buffer_ == INVALID_HANDLE_VALUE; }

 private:
  // Draws whatever changed since the last drawing.
  void draw() override;
  // The bell is sounded with the next drawing.
  void ring() override;
  // After a mode set the next drawing clears the whole window and draws
  // everything, so that nothing of what stood there before shows beside or
  // below the PC screen.
  void mode_set() override;
  void take_window(SMALL_RECT window);
  void forget_console();  // the window's contents are unknown: draw everything
  void clear_window();
  void give_back();

  unique_handle owned_;  // the console's screen buffer, opened when standard output is not it
  HANDLE screen_buffer_ = INVALID_HANDLE_VALUE;
  bool guarded_ = false;  // its cursor is given back should a console event end the process
  COORD origin_{};        // the window's top left corner in the buffer
  int window_columns_ = 80;
  int window_rows_ = 25;

  // What the window shows, as far as this display knows.
  static constexpr std::uint32_t unknown = 0xFFFFFFFF;
  std::vector<std::uint32_t> shown_;  // character | attribute << 8, per PC cell
  int shown_top_ = -1;                // the PC row at the top of the window
  bool clear_window_ = false;
  bool bell_ = false;
  CONSOLE_CURSOR_INFO cursor_found_{};  // given back at the end
  CONSOLE_CURSOR_INFO cursor_shown_{};
  COORD position_shown_{-1, -1};
};

}  // namespace pc::win
