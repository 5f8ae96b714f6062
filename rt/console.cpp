// The console: write line and the clear screen on the PC text display, or write
// line as a byte stream when standard output is not the console.
//
// On the screen the console keeps its own output position and writes character
// cells straight into the video buffer; the BIOS is asked only for what it does
// better (scrolling, blanking the bottom row, the cursor). Rows 1 to N-1 are the
// text viewport that write line fills and scrolls; row N is never scrolled.
#include "rt/console.h"

#include <algorithm>
#include <array>

namespace rt {

namespace {

// The PC's normal attribute: light grey on black.
constexpr std::uint8_t text_attribute = 0x07;
constexpr std::uint8_t blank_attribute = 0x07;
// A cursor type (function 01h) whose start line has bit 5 set is not shown.
constexpr std::uint16_t invisible_cursor = 0x2707;
// An underline cursor: the start line in the high byte, the end line in the
// low byte, counted in the 14 scan lines of a monochrome character cell or in
// the 8 of a colour one.
constexpr std::uint16_t monochrome_underline = 0x0C0C;
constexpr std::uint16_t colour_underline = 0x0707;

// The control bytes that the screen acts on; the others show as glyphs.
namespace control {
constexpr std::uint8_t nul = 0x00;  // dropped from a redirected stream
constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t home = 0x0B;
constexpr std::uint8_t form_feed = 0x0C;  // clears the viewport
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t right = 0x1C;
constexpr std::uint8_t left = 0x1D;
constexpr std::uint8_t up = 0x1E;
constexpr std::uint8_t down = 0x1F;
}  // namespace control

// Each cell of the video buffer is two bytes: the character, then its attribute.
constexpr int cell_bytes = 2;
// Tab stops stand every 8 columns.
constexpr int tab_width = 8;

// The video modes: 01h text of 40 columns and 03h of 80 columns in colour,
// 07h monochrome text, 0Fh monochrome graphics; 00h to 03h and 07h are the
// text modes.
constexpr std::uint8_t colour_text_40 = 0x01;
constexpr std::uint8_t colour_text_80 = 0x03;
constexpr std::uint8_t monochrome_text = 0x07;
constexpr std::uint8_t monochrome_graphics = 0x0F;

// Function 1002h tables: 16 palette registers, then the border (black). They
// are the palettes the BIOS itself loads for the colour text modes and for
// monochrome text.
constexpr std::array<std::uint8_t, 17> colour_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                                         0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
constexpr std::array<std::uint8_t, 17> monochrome_palette = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10,
                                                             0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};

bool text_mode(std::uint8_t mode) { return mode <= colour_text_80 || mode == monochrome_text; }

// 25 rows on every display; 43 (an 8-line font on 350 scan lines) on EGA and
// VGA; 50 (an 8-line font on 400 scan lines) on VGA.
bool rows_supported(int rows, pc::display_adapter adapter) {
  const bool ega_or_vga = adapter == pc::display_adapter::ega || adapter == pc::display_adapter::vga;
  return rows == 25 || (rows == 43 && ega_or_vga) || (rows == 50 && adapter == pc::display_adapter::vga);
}

std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

console::console(pc::machine& machine) : machine_(machine) {}

void console::output_kind_test() {
  // A file (bit 7 clear) or a device other than the console (NUL, a printer:
  // bits 0 and 1 clear) is not the console. A handle DOS cannot answer for
  // counts as a file.
  auto is_console = [this](std::uint16_t handle) {
    const auto info = machine_.dos.get_device_info(handle);
    const std::uint16_t word = info.ok() ? info.value : 0;
    return (word & pc::device_info::character_device) != 0 &&
           (word & (pc::device_info::console_input | pc::device_info::console_output)) != 0;
  };
  output_console_ = is_console(pc::handles::standard_output);
  input_console_ = is_console(pc::handles::standard_input);
}

void console::prepare() {
  pc::bios& bios = machine_.bios;
  adapter_ = bios.adapter();
  const pc::video_mode_info video = bios.get_video_mode();
  mode_ = video.mode;
  page_ = video.page;
  width_ = video.columns;
  // A BIOS without function 1130h leaves DL at 24: 25 rows.
  rows_ = bios.font_information(24) + 1;
  const pc::cursor_info cursor = bios.get_cursor(page_);

  // A text mode is 40 or 80 columns wide.
  const bool supported = text_mode(mode_) && (width_ == 40 || width_ == 80) && rows_supported(rows_, adapter_);
  set_mode_first_ = !supported;
  scroll_first_ = false;
  if (set_mode_first_) {
    // The text mode of the display's width, keeping its row count where a
    // text mode can have it.
    width_ = width_ == 40 ? 40 : 80;
    if (!rows_supported(rows_, adapter_)) rows_ = 25;
    const bool monochrome =
        adapter_ == pc::display_adapter::monochrome || mode_ == monochrome_text || mode_ == monochrome_graphics;
    mode_ = monochrome ? monochrome_text : (width_ == 40 ? colour_text_40 : colour_text_80);
    if (monochrome) width_ = 80;
    row_ = 1;
    column_ = 1;
  } else {
    row_ = cursor.row + 1;
    column_ = std::min(cursor.column + 1, width_ + 1);
    if (row_ >= rows_) {
      // The bottom row lies outside the viewport: the first screen operation
      // scrolls the viewport up and the output goes on from the row above.
      row_ = rows_ - 1;
      scroll_first_ = true;
    }
  }

  // A cursor whose start line lies below its end line would not show; put
  // back a plain underline cursor instead.
  start_cursor_type_ = cursor.type;
  if ((cursor.type >> 8) > (cursor.type & 0xFF))
    start_cursor_type_ = (mode_ == monochrome_text && rows_ == 25) ? monochrome_underline : colour_underline;

  screen_prepared_ = false;
}

void console::prepare_screen() {
  if (screen_prepared_) return;
  pc::bios& bios = machine_.bios;
  if (set_mode_first_) {
    bios.set_video_mode(mode_, byte(rows_));
    bios.select_page(page_);
  }
  if (scroll_first_) scroll_viewport();
  if (adapter_ == pc::display_adapter::ega || adapter_ == pc::display_adapter::vga)
    bios.set_palette((mode_ == monochrome_text ? monochrome_palette : colour_palette).data());
  screen_prepared_ = true;
}

void console::clear_screen() {
  prepare_screen();
  clear_display();
  machine_.bios.video_written();
}

void console::clear_display() {
  pc::bios& bios = machine_.bios;
  // Scrolling by 0 lines blanks the whole viewport.
  bios.scroll_up(0, blank_attribute, 0, 0, byte(rows_ - 2), byte(width_ - 1));
  bios.set_cursor_type(invisible_cursor);
  bios.set_cursor_position(page_, 0, 0);
  // Function 09h leaves the cursor where it is, so the bottom row is blanked
  // without anything scrolling.
  bios.set_cursor_position(page_, byte(rows_ - 1), 0);
  bios.write_char_attribute(page_, ' ', blank_attribute, static_cast<std::uint16_t>(width_));
  row_ = 1;
  column_ = 1;
  bios.set_cursor_position(page_, 0, 0);
}

void console::write_line(std::string_view text) {
  if (output_console_)
    write_screen(text);
  else
    write_redirected(text);
}

void console::write_redirected(std::string_view text) {
  // One byte per request, as DOS takes it; what a write answers is not looked at.
  auto put = [this](std::uint8_t ch) { machine_.dos.write(pc::handles::standard_output, &ch, 1); };
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == control::nul) continue;
    if (ch == control::cr || ch == control::lf) {
      put(control::cr);
      put(control::lf);
    } else {
      put(ch);
    }
  }
  put(control::cr);
  put(control::lf);
}

void console::write_screen(std::string_view text) {
  prepare_screen();
  const bool fits = !text.empty() && column_ + static_cast<int>(text.size()) - 1 <= width_;
  // Plain: no byte below 20h, where the control bytes lie.
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x20; });
  if (fits && plain) {
    // The whole text lands in the rest of this row: one pass over its cells.
    std::uint8_t* cell = machine_.bios.video_buffer(page_) + ((row_ - 1) * width_ + (column_ - 1)) * cell_bytes;
    for (char c : text) {
      *cell++ = static_cast<std::uint8_t>(c);
      *cell++ = text_attribute;
    }
    column_ += static_cast<int>(text.size());
    keep_cursor_word();
  } else {
    for (char c : text) screen_byte(static_cast<std::uint8_t>(c));
  }
  line_end();
  machine_.bios.video_written();
}

void console::screen_byte(std::uint8_t ch) {
  const int last_row = rows_ - 1;  // the bottom of the text viewport
  switch (ch) {
    case control::bell: machine_.dos.direct_console_output(control::bell); return;
    case control::tab:
      do put_printable(' ');
      while ((column_ - 1) % tab_width != 0);
      return;
    case control::lf:
    case control::cr: line_end(); return;
    case control::home:
      row_ = 1;
      column_ = 1;
      break;
    case control::form_feed: clear_display(); break;
    case control::right:
      if (column_ < width_)
        ++column_;
      else if (row_ < last_row) {
        ++row_;
        column_ = 1;
      }
      break;
    case control::left:
      if (column_ > 1)
        --column_;
      else if (row_ > 1) {
        --row_;
        column_ = width_;
      }
      break;
    case control::up:
      if (row_ > 1) --row_;
      break;
    case control::down:
      if (row_ < last_row) ++row_;
      break;
    default:
      // 20h to FFh, and the control bytes that the display shows as glyphs.
      put_printable(ch);
      return;
  }
  keep_cursor_word();
}

void console::put_printable(std::uint8_t ch) {
  if (column_ > width_) line_end();
  std::uint8_t* cell = machine_.bios.video_buffer(page_) + ((row_ - 1) * width_ + (column_ - 1)) * cell_bytes;
  cell[0] = ch;
  cell[1] = text_attribute;
  ++column_;
  keep_cursor_word();
}

void console::line_end() {
  column_ = 1;
  if (row_ < rows_ - 1)
    ++row_;
  else
    scroll_viewport();
  keep_cursor_word();
}

void console::scroll_viewport() {
  machine_.bios.scroll_up(1, blank_attribute, 0, 0, byte(rows_ - 2), byte(width_ - 1));
}

// The cursor word holds the row in its high byte and the column in its low
// byte, both from 0.
void console::keep_cursor_word() {
  machine_.bios.cursor_word(page_) = static_cast<std::uint16_t>((row_ - 1) << 8 | (column_ - 1));
}

void console::report_line_end() {
  // DOS output went through the BIOS teletype, which moved the cursor, wrapped
  // a long line and scrolled the whole screen at its bottom row as a PC does:
  // the output position is where it left the cursor. Until the first screen
  // operation the position stays as start-up found it.
  if (!screen_prepared_) return;
  const std::uint16_t cursor = machine_.bios.cursor_word(page_);
  row_ = (cursor >> 8) + 1;
  column_ = (cursor & 0xFF) + 1;
}

void console::finish() {
  if (!screen_prepared_) return;
  pc::bios& bios = machine_.bios;
  // A full row (column W+1) has its cursor on the last column.
  bios.set_cursor_position(page_, byte(row_ - 1), byte(std::min(column_, width_) - 1));
  bios.select_page(page_);
  bios.set_cursor_type(start_cursor_type_);
  bios.video_written();
}

bool console::output_is_console() const { return output_console_; }
bool console::input_is_console() const { return input_console_; }
int console::width() const { return width_; }
int console::rows() const { return rows_; }
int console::row() const { return row_; }
int console::column() const { return column_; }

}  // namespace rt
