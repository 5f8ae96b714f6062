// The simulated BIOS: teletype, scrolling, function 09h, mode sets and what
// each adapter can report.
#include "pc/sim/bios.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::display_adapter;
using pc::video_cell;

void type(pc::sim::bios& b, std::string_view bytes) {
  for (char c : bytes) b.teletype(static_cast<std::uint8_t>(c));
}

std::pair<int, int> cursor(pc::sim::bios& b) {
  const pc::cursor_info c = b.get_cursor(b.screen().active_page());
  return {c.row, c.column};
}

TEST(SimBiosTeletype, ControlBytesAndWrapping) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
  } cases[] = {
      {"text advances", "abc", {"abc"}, {0, 3}},
      {"CR to column 0", "abc\rX", {"Xbc"}, {0, 1}},
      {"LF keeps the column", "ab\ncd", {"ab", "  cd"}, {1, 4}},
      {"BS one left, not past column 0", "\bab\b\bX", {"Xb"}, {0, 1}},
      {"BEL shows nothing",
       "a\x07"
       "b",
       {"ab"},
       {0, 2}},
      {"wrap at the end of the row", std::string(80, 'w') + "x", {std::string(80, 'w'), "x"}, {1, 1}},
      {"other control bytes are glyphs", "\x01\x1B", {"\x01\x1B"}, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::sim::bios b;
    type(b, c.bytes);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(b.row_text(int(i)), c.rows[i]);
    EXPECT_EQ(cursor(b), c.cursor);
    EXPECT_EQ(b.calls_of(pc::sim::bios_function::teletype).size(), c.bytes.size());
  }
}

TEST(SimBiosTeletype, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
  pc::sim::bios b;
  b.put(0, 0, 0, {'T', 0x07});
  b.put(0, 24, 0, {'B', 0x07});
  b.set_up_cursor(0, 24, 1);
  type(b, "\n");
  EXPECT_EQ(b.row_text(0), "");
  EXPECT_EQ(b.row_text(23), "B");
  EXPECT_EQ(b.row_text(24), "");
  EXPECT_EQ(cursor(b), (std::pair{24, 1}));
  // Writing the last cell of the screen scrolls too.
  b.set_up_cursor(0, 24, 79);
  type(b, "z");
  EXPECT_EQ(b.cell(23, 79).ch, 'z');
  EXPECT_EQ(cursor(b), (std::pair{24, 0}));
}

TEST(SimBiosVideo, ScrollWindowAndWriteCharacter) {
  pc::sim::bios b;
  b.fill(0, 'x', 0x1E);
  // A window in the middle, moved up by one: the rows around it stay.
  b.put(0, 3, 5, {'m', 0x1E});
  b.scroll_up(1, 0x07, 2, 5, 3, 6);
  EXPECT_EQ(b.cell(2, 5), (video_cell{'m', 0x1E}));
  EXPECT_EQ(b.cell(3, 5), (video_cell{' ', 0x07}));
  EXPECT_EQ(b.cell(3, 7), (video_cell{'x', 0x1E}));
  EXPECT_EQ(b.cell(1, 5), (video_cell{'x', 0x1E}));
  // A window beyond the screen is kept on it; 0 lines blanks it all.
  b.scroll_up(0, 0x70, 0, 0, 200, 200);
  EXPECT_EQ(b.cell(24, 79), (video_cell{' ', 0x70}));

  // 09h runs on into the next row and leaves the cursor where it was.
  b.set_cursor_position(0, 4, 78);
  b.write_char_attribute(0, '*', 0x4F, 3);
  EXPECT_EQ(b.row_text(4), std::string(78, ' ') + "**");
  EXPECT_EQ(b.cell(5, 0), (video_cell{'*', 0x4F}));
  EXPECT_EQ(b.cursor_word(0), 0x044E);
  // ... and stops at the end of the page.
  b.set_cursor_position(0, 24, 79);
  b.write_char_attribute(0, '#', 0x07, 500);
  EXPECT_EQ(b.cell(24, 79).ch, '#');
  EXPECT_EQ(b.screen().cell(1, 0, 0).ch, ' ');
}

TEST(SimBiosVideo, ModesRowsAndAdapters) {
  const struct {
    display_adapter adapter;
    std::uint8_t mode, rows;
    int got_rows, columns, reported_rows;  // reported: 1130h DL + 1, with DL = 24 given
    std::uint16_t segment;
  } cases[] = {
      {display_adapter::vga, 0x03, 50, 50, 80, 50, 0xB800}, {display_adapter::vga, 0x01, 43, 43, 40, 43, 0xB800},
      {display_adapter::ega, 0x03, 50, 25, 80, 25, 0xB800}, {display_adapter::ega, 0x03, 43, 43, 80, 43, 0xB800},
      {display_adapter::cga, 0x03, 43, 25, 80, 25, 0xB800}, {display_adapter::monochrome, 0x07, 25, 25, 80, 25, 0xB000},
      {display_adapter::vga, 0x12, 25, 30, 80, 30, 0xB800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    pc::sim::bios b;
    b.set_adapter(c.adapter);
    b.fill(0, 'x', 0x1E);
    b.set_up_cursor(0, 3, 3);
    b.set_video_mode(c.mode, c.rows);
    EXPECT_EQ(b.screen().rows(), c.got_rows);
    EXPECT_EQ(b.get_video_mode().columns, c.columns);
    EXPECT_EQ(b.get_video_mode().mode, c.mode);
    EXPECT_EQ(b.font_information(24) + 1, c.reported_rows);
    EXPECT_EQ(b.screen().segment(), c.segment);
    EXPECT_EQ(b.cursor_word(0), 0);
    if (b.screen().text_mode()) {
      EXPECT_EQ(b.cell(0, 0), (video_cell{' ', 0x07}));
    }
  }
  // Pages follow one another at the rounded page size.
  pc::sim::bios b;
  EXPECT_EQ(b.video_buffer(1) - b.video_buffer(0), 0x1000);
  b.set_video_mode(0x03, 50);
  EXPECT_EQ(b.video_buffer(1) - b.video_buffer(0), 0x2000);
  EXPECT_EQ(b.screen().page_count(), 4);
  b.select_page(7);  // a page the mode lacks
  EXPECT_EQ(b.screen().active_page(), 0);
}

}  // namespace
