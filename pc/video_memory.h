// The video memory of a PC display and the BIOS's own bookkeeping of it: the
// mode, the active page, the cursor words of the BIOS data area and the cursor
// type. Both machines keep their display in one of these; the simulated PC lets
// tests look at it, the host PC draws it onto the terminal.
//
// Rows and columns are the BIOS's own, counted from 0. Every write is kept
// inside the screen and inside the buffer, whatever a caller asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

// One character cell of the video buffer.
struct video_cell {
  std::uint8_t ch = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const video_cell&, const video_cell&) = default;
};

// What the BIOS knows of a video mode number.
struct video_mode_traits {
  bool known = false;
  bool text = false;
  bool monochrome = false;  // B000h rather than B800h
  std::uint8_t columns = 80;
  std::uint8_t graphics_rows = 25;  // character rows of a graphics mode's font
};
video_mode_traits traits_of_mode(std::uint8_t mode);

class video_memory {
 public:
  // The window of a colour adapter's text buffer, B800:0000 to B800:7FFF (a
  // monochrome one at B000h): 32 KB, eight pages of 80 by 25.
  static constexpr std::size_t buffer_size = 0x8000;
  // The underline cursor the BIOS sets with a mode: lines 6 and 7 of the
  // 8-line cell of a colour mode, 11 and 12 of the 14-line monochrome cell.
  static constexpr std::uint16_t cursor_type_colour = 0x0607;
  static constexpr std::uint16_t cursor_type_monochrome = 0x0B0C;

  video_memory();

  // Function 00h with the font that gives `rows` character rows: every page
  // blanked (text) or zeroed (graphics), every cursor at 0,0, page 0 active,
  // the mode's usual cursor type. A graphics mode keeps its own row count.
  void set_mode(std::uint8_t mode, std::uint8_t rows);

  std::uint8_t mode() const { return mode_; }
  std::uint8_t columns() const { return columns_; }
  std::uint8_t rows() const { return rows_; }
  bool text_mode() const { return traits_of_mode(mode_).text; }
  bool monochrome() const { return traits_of_mode(mode_).monochrome; }
  std::uint16_t segment() const { return monochrome() ? 0xB000 : 0xB800; }
  // Bytes per page, as the BIOS rounds the regen length up.
  std::size_t page_size() const;
  std::uint8_t page_count() const;
  std::uint8_t active_page() const { return active_page_; }
  // Function 05h; a page the mode does not have is ignored.
  void select_page(std::uint8_t page);

  std::uint16_t cursor_type() const { return cursor_type_; }
  void set_cursor_type(std::uint16_t type) { cursor_type_ = type; }
  // The cursor-position word of a page (0040:0050h + 2 x page): column low, row high.
  std::uint16_t& cursor_word(std::uint8_t page) { return cursor_words_[page & 7]; }
  std::uint8_t cursor_row(std::uint8_t page) const { return static_cast<std::uint8_t>(cursor_words_[page & 7] >> 8); }
  std::uint8_t cursor_column(std::uint8_t page) const {
    return static_cast<std::uint8_t>(cursor_words_[page & 7] & 0xFF);
  }
  void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);

  // The start of a page's buffer: pairs of character and attribute, row by row.
  // A page the mode does not have gives page 0.
  std::uint8_t* buffer(std::uint8_t page);
  const std::uint8_t* buffer(std::uint8_t page) const;
  video_cell cell(std::uint8_t page, int row, int column) const;
  void put(std::uint8_t page, int row, int column, video_cell c);

  // Function 06h on a page: the window moves up by `lines`, blank rows with
  // `attribute` come in at its bottom; 0 lines (or more than the window has)
  // blanks the whole window.
  void scroll_up(std::uint8_t page, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                 std::uint8_t bottom, std::uint8_t right);
  // Function 09h: `count` copies at the page's cursor, which does not move;
  // they run on into the following rows and stop at the end of the page.
  void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count);
  // Function 0Eh on the active page: BEL shows nothing, CR goes to column 0,
  // LF one row down, BS one column left; any other byte is written at the
  // cursor with the attribute already there and the cursor advances, wrapping
  // at the end of the row. Going down from the bottom row scrolls the whole
  // screen up by one. Returns true for a bell, which a display may sound.
  bool teletype(std::uint8_t ch);

 private:
  bool valid_page(std::uint8_t page) const { return page < page_count(); }
  void line_feed(std::uint8_t page);

  std::uint8_t* page_start(std::uint8_t page) const;

  // Allocated when a page is first used, and filled page by page as the
  // pages are (see page_start): a run that never looks at the screen, or
  // uses one page of it, touches no more memory than that.
  mutable std::unique_ptr<std::uint8_t[]> memory_;
  mutable std::uint8_t blanked_pages_ = 0;
  std::array<std::uint16_t, 8> cursor_words_{};
  std::uint16_t cursor_type_ = cursor_type_colour;
  std::uint8_t mode_ = 3;
  std::uint8_t columns_ = 80;
  std::uint8_t rows_ = 25;
  std::uint8_t active_page_ = 0;
};

}  // namespace pc
