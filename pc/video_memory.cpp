/*
 * Keeps the screen as one shared buffer of character and attribute pairs. A mode set fixes the
 * dimensions, from which page sizes and cell offsets are computed, and marks the pages as not yet
 * blanked. Cell reads, writes and scrolls reach the buffer through page_start, which allocates and
 * blanks on demand. Teletype output builds on these operations and keeps its position in the
 * active page's cursor word.
 */
#include "pc/video_memory.h"

#include <algorithm>
#include <cstring>

namespace pc {

video_mode_traits traits_of_mode(std::uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01: return {true, true, false, 40, 25};
    case 0x02:
    case 0x03: return {true, true, false, 80, 25};
    case 0x07: return {true, true, true, 80, 25};
    // Graphics modes: 200 lines with an 8x8 font, 350 lines with 8x14, 480 with 8x16.
    case 0x04:
    case 0x05:
    case 0x0D:
    case 0x13: return {true, false, false, 40, 25};
    case 0x06:
    case 0x0E:
    case 0x10: return {true, false, false, 80, 25};
    case 0x0F: return {true, false, true, 80, 25};
    case 0x11:
    case 0x12: return {true, false, false, 80, 30};
    // known stays false here, which makes set_mode leave the current screen untouched.
    default: return {};
  }
}

video_memory::video_memory() { set_mode(3, 25); }

void video_memory::set_mode(std::uint8_t mode, std::uint8_t rows) {
  const video_mode_traits t = traits_of_mode(mode);
  if (!t.known) return;  // the BIOS ignores a mode it does not have
  mode_ = mode;
  columns_ = t.columns;
  rows_ = t.text ? rows : t.graphics_rows;
  // Other code subtracts one from rows_ to find the bottom row; zero would turn that into 255 in a
  // byte.
  if (rows_ == 0) rows_ = 25;
  active_page_ = 0;
  cursor_words_.fill(0);
  cursor_type_ = t.monochrome ? cursor_type_monochrome : cursor_type_colour;
  // Old bytes stay in place until page_start next runs for a page, so a page's pointer has to be
  // fetched again after a mode set to see it blanked.
  blanked_pages_ = 0;
}

// The mode set blanks every page; a page is blanked when it is first looked
// at, so that a run that uses one page touches only that page's memory.
std::uint8_t* video_memory::page_start(std::uint8_t page) const {
  const std::uint8_t p = valid_page(page) ? page : 0;
  // The new memory holds indeterminate bytes, so a page must not be read before the fill below has
  // run for it.
  if (!memory_) memory_ = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size);
  std::uint8_t* const start = memory_.get() + p * page_size();
  if (!(blanked_pages_ & (1u << p))) {
    blanked_pages_ = static_cast<std::uint8_t>(blanked_pages_ | (1u << p));
    const bool text = traits_of_mode(mode_).text;
    // One blank cell, then copies of what is already blank, doubling.
    const std::size_t size = page_size();
    start[0] = text ? ' ' : 0;
    start[1] = text ? 0x07 : 0;
    // With 4096 bytes the filled part grows 2, 4, 8 and so on; copying at most `done` bytes keeps
    // source and target from overlapping.
    for (std::size_t done = 2; done < size;) {
      const std::size_t more = std::min(done, size - done);
      std::memcpy(start + done, start, more);
      done += more;
    }
  }
  return start;
}

std::size_t video_memory::page_size() const {
  const std::size_t bytes = std::size_t{rows_} * columns_ * 2;
  // Rounds up to a 256-byte boundary: 80 by 25 needs 4000 bytes and takes 4096. An exact multiple
  // still gains 256.
  return (bytes | 0xFF) + 1;
}

std::uint8_t video_memory::page_count() const {
  // Eight is also the number of cursor words and of bits in blanked_pages_. 80 by 50 takes 8192
  // bytes a page, which leaves four pages.
  return static_cast<std::uint8_t>(std::min<std::size_t>(8, buffer_size / page_size()));
}

void video_memory::select_page(std::uint8_t page) {
  if (valid_page(page)) active_page_ = page;
}

void video_memory::set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  // The position is stored unchecked, so code that uses it must cope with one off the screen.
  cursor_word(page) = static_cast<std::uint16_t>(row << 8 | column);
}

std::uint8_t* video_memory::buffer(std::uint8_t page) { return page_start(page); }

const std::uint8_t* video_memory::buffer(std::uint8_t page) const { return page_start(page); }

video_cell video_memory::cell(std::uint8_t page, int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return {0, 0};
  const std::uint8_t* p = buffer(page) + (std::size_t(row) * columns_ + column) * 2;
  return {p[0], p[1]};
}

void video_memory::put(std::uint8_t page, int row, int column, video_cell c) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  std::uint8_t* p = buffer(page) + (std::size_t(row) * columns_ + column) * 2;
  p[0] = c.ch;
  p[1] = c.attribute;
}

void video_memory::scroll_up(std::uint8_t page, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                             std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  // The BIOS keeps the window on the screen.
  bottom = std::min<std::uint8_t>(bottom, static_cast<std::uint8_t>(rows_ - 1));
  right = std::min<std::uint8_t>(right, static_cast<std::uint8_t>(columns_ - 1));
  // A window that starts below or right of the screen is empty once its far edges are clamped.
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int shift = (lines == 0 || lines >= height) ? height : lines;
  // Row by row: each row's part of the window moves up whole, and the rows
  // that come in are blanks.
  std::uint8_t* const base = buffer(page);
  const std::size_t bytes = std::size_t(right - left + 1) * 2;
  const auto at = [&](int row) { return base + (std::size_t(row) * columns_ + left) * 2; };
  // Going downwards reads each source row before it is overwritten. For rows 5 to 9 and a shift of
  // 2, rows 5 to 7 receive 7 to 9, then 8 and 9 are blanked.
  for (int r = top; r <= bottom; ++r) {
    std::uint8_t* const to = at(r);
    if (r + shift <= bottom) {
      std::memcpy(to, at(r + shift), bytes);
    } else {
      for (std::size_t i = 0; i < bytes; i += 2) {
        to[i] = ' ';
        to[i + 1] = attribute;
      }
    }
  }
}

void video_memory::write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute,
                                        std::uint16_t count) {
  int row = cursor_row(page);
  int column = cursor_column(page);
  for (std::uint16_t k = 0; k < count && row < rows_; ++k) {
    put(page, row, column, {ch, attribute});
    if (++column >= columns_) {
      column = 0;
      ++row;
    }
  }
}

void video_memory::line_feed(std::uint8_t page) {
  const std::uint8_t row = cursor_row(page);
  if (row + 1 < rows_) {
    set_cursor(page, static_cast<std::uint8_t>(row + 1), cursor_column(page));
    return;
  }
  // The new bottom row takes the attribute of the cell under the cursor.
  const std::uint8_t attribute = text_mode() ? cell(page, row, cursor_column(page)).attribute : 0;
  scroll_up(page, 1, attribute, 0, 0, static_cast<std::uint8_t>(rows_ - 1), static_cast<std::uint8_t>(columns_ - 1));
  set_cursor(page, static_cast<std::uint8_t>(rows_ - 1), cursor_column(page));
}

bool video_memory::teletype(std::uint8_t ch) {
  const std::uint8_t page = active_page_;
  std::uint8_t row = cursor_row(page);
  std::uint8_t column = cursor_column(page);
  switch (ch) {
    case 0x07: return true;
    case 0x0D: set_cursor(page, row, 0); return false;
    case 0x0A: line_feed(page); return false;
    case 0x08:
      if (column > 0) set_cursor(page, row, static_cast<std::uint8_t>(column - 1));
      return false;
    default: break;
  }
  // A cursor left beyond the screen is brought back onto it first.
  if (row >= rows_) {
    row = static_cast<std::uint8_t>(rows_ - 1);
    set_cursor(page, row, column);
  }
  if (column >= columns_) {
    // line_feed keeps the column, so it is reset first; the row is read again afterwards because
    // it has moved down unless the screen scrolled.
    set_cursor(page, row, 0);
    line_feed(page);
    row = cursor_row(page);
    column = 0;
  }
  const video_cell under = cell(page, row, column);
  put(page, row, column, {ch, text_mode() ? under.attribute : std::uint8_t{0x07}});
  if (column + 1 < columns_) {
    set_cursor(page, row, static_cast<std::uint8_t>(column + 1));
  } else {
    // Wrapping happens at once: on an 80-column screen, a byte written in column 79 of the bottom
    // row scrolls before another byte arrives.
    set_cursor(page, row, 0);
    line_feed(page);
  }
  return false;
}

}  // namespace pc
