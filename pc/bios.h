// The PC BIOS services the console asks for (INT 10h, INT 11h), the text-mode
// video buffer and the BIOS data area's cursor words. Rows and columns here are
// the BIOS's own, counted from 0.
#pragma once

#include <cstdint>

namespace pc {

enum class display_adapter : std::uint8_t { monochrome, cga, ega, vga };

// By default mode 3, the 80 by 25 colour text mode a PC starts in.
struct video_mode_info {
  std::uint8_t mode = 3;      // AL of 0Fh
  std::uint8_t columns = 80;  // AH of 0Fh
  std::uint8_t page = 0;      // BH of 0Fh
};

struct cursor_info {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  // CH start line, CL end line: by default lines 6 and 7 of a colour
  // adapter's 8-line cell, the underline the BIOS sets.
  std::uint16_t type = 0x0607;
};

class bios {
 public:
  virtual ~bios() = default;

  virtual std::uint16_t equipment_list() = 0;  // INT 11h; also the word at 0040:0010h
  // 1Ah (VGA), 12h BL=10h (EGA) and the equipment byte, as one answer.
  virtual display_adapter adapter() = 0;

  virtual video_mode_info get_video_mode() = 0;  // 0Fh
  // 1130h: returns DL, which a BIOS without this function leaves as given.
  virtual std::uint8_t font_information(std::uint8_t dl) = 0;
  virtual cursor_info get_cursor(std::uint8_t page) = 0;  // 03h
  // 00h, with the scan lines (1201h/1202h) and the font (1111h/1112h/1114h)
  // that `rows` needs: 25, 43 or 50.
  virtual void set_video_mode(std::uint8_t mode, std::uint8_t rows) = 0;
  // 1002h: the 16 palette registers, then the border (overscan) register.
  virtual void set_palette(const std::uint8_t registers[17]) = 0;
  virtual void set_cursor_type(std::uint16_t type) = 0;                                            // 01h
  virtual void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) = 0;  // 02h
  virtual void select_page(std::uint8_t page) = 0;                                                 // 05h
  // 06h: scroll rows top..bottom, columns left..right up by `lines` (0 blanks the window).
  virtual void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                         std::uint8_t bottom, std::uint8_t right) = 0;
  // 09h at the page's cursor, which does not move.
  virtual void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute,
                                    std::uint16_t count) = 0;
  // 0Eh: teletype output at the active page's cursor, as DOS's CON device uses.
  virtual void teletype(std::uint8_t ch) = 0;

  // The text-mode video buffer of `page` (B800h or B000h plus the page offset):
  // character and attribute pairs, row by row.
  virtual std::uint8_t* video_buffer(std::uint8_t page) = 0;
  // The BIOS data area's cursor-position word of `page` (0040:0050h + 2 x page):
  // low byte column, high byte row.
  virtual std::uint16_t& cursor_word(std::uint8_t page) = 0;
  // Tells the display that cells were written straight into the video buffer,
  // so that a host can show them.
  virtual void video_written() = 0;
};

}  // namespace pc
