// The console over the simulated PC: the cells, the output position, the BIOS
// calls and the bytes of a redirected standard output.
#include "rt/console.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "pc/sim/computer.h"

namespace {

using pc::display_adapter;
using pc::video_cell;
using pc::sim::bios_call;
namespace bios_function = pc::sim::bios_function;

// One display to start a run on. The run sets up the simulated PC from adapter, mode and rows;
// name is for the failure trace, and width is just what a test expects, since the machine gets its
// column count from the mode.
struct geometry {
  const char* name;
  display_adapter adapter;
  std::uint8_t mode;
  std::uint8_t rows;
  int width;
};

// The order matters: tests pick entries by index. Entry 0 is the default for a run, and tests that
// use it count on 80 columns and 25 rows; entry 1 is the 40-column case, and entries 3 and 4 are
// the 50-row ones.
const geometry geometries[] = {
    {"80x25 VGA", display_adapter::vga, 0x03, 25, 80},
    {"40x25 VGA", display_adapter::vga, 0x01, 25, 40},
    {"80x43 EGA", display_adapter::ega, 0x03, 43, 80},
    {"80x50 VGA", display_adapter::vga, 0x03, 50, 80},
    {"40x50 VGA", display_adapter::vga, 0x01, 50, 40},
    {"80x25 CGA", display_adapter::cga, 0x03, 25, 80},
    {"80x25 monochrome", display_adapter::monochrome, 0x07, 25, 80},
};

// Packs two bytes the way the BIOS takes a row and column, both counted from 0: word(23, 79) is
// 0x174F. A low value above 255 would spill into the high byte.
std::uint16_t word(int high, int low) { return static_cast<std::uint16_t>(high << 8 | low); }

// One run's machine and console; the display is set up before the console
// looks at it.
struct run {
  // Declared before the console because members are destroyed in reverse order: the console, which
  // is built on pc.machine, goes first.
  pc::sim::computer pc;
  std::unique_ptr<rt::console> console;

  // Makes no console yet, so a test can still fill cells, move the cursor, choose a page or change
  // the DOS device words before start() looks at them.
  explicit run(const geometry& g = geometries[0]) {
    pc.bios.set_adapter(g.adapter);
    pc.bios.set_up_mode(g.mode, g.rows);
  }
  // Builds the console and runs its two start-up steps, neither of which changes the screen. A
  // second call would destroy the first console and leave references to it dangling.
  rt::console& start() {
    console = std::make_unique<rt::console>(pc.machine);
    console->output_kind_test();
    console->prepare();
    return *console;
  }
  // Carries out the first screen operation, with its one-time work, and then drops the recorded
  // BIOS calls, so that a test sees just the calls it causes itself. Recorded DOS requests are
  // kept.
  rt::console& start_cleared() {
    start().clear_screen();
    pc.bios.calls.clear();
    return *console;
  }
  std::string row(int r) const { return pc.bios.row_text(r - 1); }  // counted from 1
  // Row in the high byte and column in the low one, from 0, while the console's own row() and
  // column() count from 1.
  std::uint16_t cursor_word() { return pc.bios.cursor_word(pc.bios.screen().active_page()); }
};

// ASSERT_EQ stops at the first wrong cell instead of reporting up to 4000 of them, but it leaves
// only this helper: the calling test goes on.
void expect_all_blank(const run& r, int rows, int width) {
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < width; ++col)
      ASSERT_EQ(r.pc.bios.cell(row, col), (video_cell{' ', 0x07})) << "row " << row + 1 << " column " << col + 1;
}

// The screen starts full of a visible character in another attribute, with the cursor away from
// home, so a cell or a cursor move that the clear misses will show.
TEST(ConsoleClearScreen, EveryCellBlankOnEveryGeometry) {
  for (const geometry& g : geometries) {
    SCOPED_TRACE(g.name);
    run r(g);
    r.pc.bios.fill(0, 'X', 0x1E);
    r.pc.bios.set_up_cursor(0, 7, 9);
    rt::console& con = r.start();
    EXPECT_EQ(con.width(), g.width);
    EXPECT_EQ(con.rows(), g.rows);
    // Drops the calls of preparation, so the list compared below starts with the clear screen
    // itself.
    r.pc.bios.calls.clear();

    con.clear_screen();
    expect_all_blank(r, g.rows, g.width);
    EXPECT_EQ(con.row(), 1);
    EXPECT_EQ(con.column(), 1);
    EXPECT_EQ(r.cursor_word(), 0);
    EXPECT_EQ(r.pc.bios.screen().cursor_type(), 0x2707);

    // The first screen operation loads the palette on an EGA or VGA only,
    // then the clear screen runs its steps in order.
    const bool palette = g.adapter == display_adapter::ega || g.adapter == display_adapter::vga;
    std::vector<bios_call> expected;
    if (palette) expected.push_back({bios_function::set_palette, 0x1002});
    const int n = g.rows;
    const int w = g.width;
    // The scroll blanks rows 1 to N-1 and function 09h blanks row N. On 80x25 the window ends at
    // 0x174F, the cursor goes to 0x1800, and 80 blanks are written from there. 09h writes at the
    // cursor and does not move it, hence one cursor move before it and one home after it.
    expected.insert(expected.end(),
                    {
                        {bios_function::scroll_up, 0x0600, 0x0700, 0x0000, word(n - 2, w - 1)},
                        {bios_function::set_cursor_type, 0x0100, 0, 0x2707, 0},
                        {bios_function::set_cursor_position, 0x0200, 0, 0, 0},
                        {bios_function::set_cursor_position, 0x0200, 0, 0, word(n - 1, 0)},
                        {bios_function::write_char_attribute, 0x0920, 0x0007, static_cast<std::uint16_t>(w), 0},
                        {bios_function::set_cursor_position, 0x0200, 0, 0, 0},
                    });
    EXPECT_EQ(r.pc.bios.calls, expected);
    // Has to be an ASSERT: if a palette were expected but absent, the dereference below would read
    // an empty optional.
    ASSERT_EQ(r.pc.bios.palette.has_value(), palette);
    // Function 1002h takes sixteen palette registers followed by the border colour, which makes
    // the 17 entries.
    if (palette) {
      const std::array<std::uint8_t, 17> colour = {0,    1,    2,    3,    4,    5,    0x14, 7, 0x38,
                                                   0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0};
      EXPECT_EQ(*r.pc.bios.palette, colour);
    }

    // The first-time work is done once: a second clear loads no palette.
    r.pc.bios.calls.clear();
    con.clear_screen();
    EXPECT_TRUE(r.pc.bios.calls_of(bios_function::set_palette).empty());
  }
}

// The adapter decides whether a palette is loaded, and the mode decides which: a VGA in mode 07h
// gets this table and not the colour one.
TEST(ConsoleClearScreen, MonochromeModeGetsTheMonochromePalette) {
  run r({"mono on VGA", display_adapter::vga, 0x07, 25, 80});
  r.start().clear_screen();
  const std::array<std::uint8_t, 17> mono = {0, 8, 8, 8, 8, 8, 8, 8, 0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0};
  ASSERT_TRUE(r.pc.bios.palette.has_value());
  EXPECT_EQ(*r.pc.bios.palette, mono);
}

// A line that ends exactly at the last column must not leave an empty row behind it. With W = 80,
// 80 bytes put "next" on row 2, while 81 bytes put one "a" on row 2 and "next" on row 3.
TEST(ConsoleWriteLine, TextLengthsAroundTheWidth) {
  struct length_case {
    int extra;  // length = W + extra; -W for the empty text
    std::vector<std::string> rows;
  };
  for (const geometry& g : {geometries[0], geometries[1]}) {
    SCOPED_TRACE(g.name);
    const int w = g.width;
    const std::string full(w, 'a');
    const length_case cases[] = {
        {-w, {"", "next"}},         // empty text: one empty row
        {-w + 1, {"a", "next"}},    // one byte
        {0, {full, "next"}},        // exactly W: no empty row after it
        {1, {full, "a", "next"}},   // W+1: two rows
        {w, {full, full, "next"}},  // 2W
        {w + 3, {full, full, "aaa", "next"}},
    };
    for (const length_case& c : cases) {
      SCOPED_TRACE(c.extra);
      run r(g);
      rt::console& con = r.start_cleared();
      // An extra of -w makes the length 0, which gives the empty line.
      con.write_line(std::string(w + c.extra, 'a'));
      con.write_line("next");
      for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(r.row(int(i) + 1), c.rows[i]) << "row " << i + 1;
      // The row under the last expected one must be empty, which catches text that ran on too far.
      EXPECT_EQ(r.row(int(c.rows.size()) + 1), "");
      EXPECT_EQ(con.row(), int(c.rows.size()) + 1);
      EXPECT_EQ(con.column(), 1);
      // The console's row is one more than the number of rows used; counted from 0, as the BIOS
      // does, that is the number itself.
      EXPECT_EQ(r.cursor_word(), word(int(c.rows.size()), 0));
      for (int col = 0; col < w; ++col) EXPECT_EQ(r.pc.bios.cell(0, col).attribute, 0x07);
    }
  }
}

TEST(ConsoleWriteLine, ScrollAtTheBottomOfTheViewportLeavesRowNAlone) {
  for (const geometry& g : {geometries[0], geometries[3], geometries[4]}) {
    SCOPED_TRACE(g.name);
    run r(g);
    rt::console& con = r.start_cleared();
    const int n = g.rows;
    // Put there after the clear, which would have blanked it. The character and its attribute must
    // both outlast the two scrolls.
    r.pc.bios.put(0, n - 1, 0, {'Z', 0x4F});
    for (int k = 1; k <= n - 1; ++k) con.write_line("line " + std::to_string(k));
    con.write_line("last");

    // Line 1 and line 2 have scrolled off; "last" stands above an empty row N-1.
    EXPECT_EQ(r.row(1), "line 3");
    EXPECT_EQ(r.row(n - 3), "line " + std::to_string(n - 1));
    EXPECT_EQ(r.row(n - 2), "last");
    EXPECT_EQ(r.row(n - 1), "");
    EXPECT_EQ(r.pc.bios.cell(n - 1, 0), (video_cell{'Z', 0x4F}));
    EXPECT_EQ(con.row(), n - 1);
    EXPECT_EQ(r.cursor_word(), word(n - 2, 0));

    const auto scrolls = r.pc.bios.calls_of(bios_function::scroll_up);
    ASSERT_EQ(scrolls.size(), 2u);
    // Each scroll moves the window up by one line. Its lower corner is row n-2 from 0, which is
    // row N-1, so row N stays out of it.
    for (const bios_call& s : scrolls)
      EXPECT_EQ(s, (bios_call{bios_function::scroll_up, 0x0601, 0x0700, 0x0000, word(n - 2, g.width - 1)}));
  }
}

// Tab stops are 8 columns apart and the gap is filled with blanks: after "ab" the position is
// column 3, six blanks follow and "x" stands in column 9. A tab does not carry its remaining
// blanks over the end of a row.
TEST(ConsoleWriteLine, Tabs) {
  const std::string eight(8, ' ');
  const struct {
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {"\tx", {eight + "x"}},
      {"ab\tx", {"ab      x"}},
      {"abcdefg\tx", {"abcdefg x"}},
      {"abcdefgh\tx", {"abcdefgh" + eight + "x"}},                          // at column 9: a full tab of blanks
      {std::string(79, 'a') + "\tx", {std::string(79, 'a'), "x"}},          // one blank fills column 80
      {std::string(80, 'a') + "\tx", {std::string(80, 'a'), eight + "x"}},  // row full: tab on the next row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    run r;
    rt::console& con = r.start_cleared();
    con.write_line(c.text);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(r.row(int(i) + 1), c.rows[i]);
    EXPECT_EQ(con.row(), int(c.rows.size()) + 1);
  }
}

// Bytes without a control meaning for write_line show as characters. That includes 08h, which the
// BIOS teletype would take as a backspace, so these bytes must not reach the screen by way of DOS
// output.
TEST(ConsoleWriteLine, GlyphBytesAreWrittenLikePrintableBytes) {
  run r;
  rt::console& con = r.start_cleared();
  std::string glyphs;
  // Leaves out the bytes that write_line acts on: 07h, 09h to 0Dh and 1Ch to 1Fh. The 22 that
  // remain and the two added below fit on one row, so column i holds byte i.
  for (int b = 0x00; b < 0x20; ++b)
    if (b != 0x07 && b != 0x09 && b != 0x0A && b != 0x0B && b != 0x0C && b != 0x0D && b < 0x1C)
      glyphs.push_back(static_cast<char>(b));
  glyphs += "\x7F\xFF";
  con.write_line(glyphs);
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    EXPECT_EQ(r.pc.bios.cell(0, int(i)), (video_cell{static_cast<std::uint8_t>(glyphs[i]), 0x07})) << i;
  EXPECT_EQ(con.row(), 2);
  EXPECT_TRUE(r.pc.dos.requests_of(pc::dos_function::direct_console_output).empty());
}

TEST(ConsoleWriteLine, ControlBytesMoveTheOutputPosition) {
  // After these 79 bytes the position is column 80, the last one, where the edge cases for 1Ch
  // begin.
  const std::string w_less_1(79, 'a');
  const struct {
    const char* name;
    int lines_before;  // empty lines written first
    // Some literals are split because a hex escape takes in as many hex digits as follow: "\x0Bc"
    // would be read as one escape, not as 0Bh and then "c".
    std::string text;
    // Rows counted from 1, and just those that matter to the case. In the 1Eh case "a" is written
    // on row 2; the move up leads to row 1, column 2, where "b" goes, and the next 1Eh has no
    // effect, so "c" follows it.
    std::map<int, std::string> rows;
    // The row after the line's own line end. Text on row 24 scrolls up to row 23 at that point, so
    // the cases with 23 lines before expect their text on row 23 and the position back on row 24.
    int next_row;
  } cases[] = {
      {"CR and LF end the line", 0, "a\rb\nc", {{1, "a"}, {2, "b"}, {3, "c"}}, 4},
      {"0Bh goes home",
       2,
       "ab\x0B"
       "c",
       {{1, "c"}, {3, "ab"}},
       2},
      {"1Ch right", 0, "\x1C\x1Cx", {{1, "  x"}}, 2},
      {"1Ch from column W to the next row",
       0,
       w_less_1 + "\x1C"
                  "c",
       {{1, w_less_1}, {2, "c"}},
       3},
      {"1Ch stays at column W on row N-1",
       23,
       w_less_1 + "\x1C"
                  "c",
       {{23, w_less_1 + "c"}, {24, ""}},
       24},
      {"1Dh left", 0, "abc\x1D\x1Dx", {{1, "axc"}}, 2},
      {"1Dh stays at column 1 on row 1", 0, "\x1Dx", {{1, "x"}}, 2},
      {"1Dh from column 1 to column W of the row above", 1, "\x1Dz", {{1, std::string(79, ' ') + "z"}, {2, ""}}, 2},
      {"1Eh up, stays on row 1",
       1,
       "a\x1E"
       "b\x1E"
       "c",
       {{1, " bc"}, {2, "a"}},
       2},
      {"1Fh down",
       0,
       "a\x1F"
       "b",
       {{1, "a"}, {2, " b"}},
       3},
      {"1Fh stays on row N-1",
       23,
       "\x1F"
       "x",
       {{23, "x"}, {24, ""}, {25, ""}},
       24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run r;
    rt::console& con = r.start_cleared();
    // Each empty line moves the position down one row, so 23 of them lead to row 24, the last row
    // of the viewport.
    for (int k = 0; k < c.lines_before; ++k) con.write_line("");
    con.write_line(c.text);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(r.row(row), text) << "row " << row;
    EXPECT_EQ(con.row(), c.next_row);
    EXPECT_EQ(con.column(), 1);
  }
}

// Unlike the scrolling of lines, a form feed also blanks row N, and the rest of the text goes on
// from the top left.
TEST(ConsoleWriteLine, FormFeedClearsTheWholeScreen) {
  run r;
  rt::console& con = r.start_cleared();
  con.write_line("first");
  r.pc.bios.put(0, 24, 3, {'Z', 0x70});
  con.write_line(
      "abc\x0C"
      "d");
  EXPECT_EQ(r.row(1), "d");
  EXPECT_EQ(r.row(2), "");
  EXPECT_EQ(r.pc.bios.cell(24, 3), (video_cell{' ', 0x07}));
  EXPECT_EQ(con.row(), 2);
  // The one call is the form feed's blanking of row N. Text put on the screen through 09h would
  // raise the count.
  EXPECT_EQ(r.pc.bios.calls_of(bios_function::write_char_attribute).size(), 1u);
}

// The bell takes up no cell, so "a" and "b" stand side by side. In the recorded request the handle
// field holds the byte that was sent.
TEST(ConsoleWriteLine, BellGoesThroughDirectConsoleOutput) {
  run r;
  rt::console& con = r.start_cleared();
  con.write_line(
      "a\x07"
      "b");
  EXPECT_EQ(r.row(1), "ab");
  const auto bells = r.pc.dos.requests_of(pc::dos_function::direct_console_output);
  ASSERT_EQ(bells.size(), 1u);
  EXPECT_EQ(bells[0].handle, 0x07);
  EXPECT_EQ(con.row(), 2);
}

TEST(ConsoleWriteLine, DosOutputContinuesWhereWriteLineStopped) {
  run r;
  rt::console& con = r.start_cleared();
  con.write_line("one");
  con.write_line("two");
  // A report as the error stop writes it: CR LF, the message, CR LF.
  auto dos_out = [&](std::string_view bytes) {
    // Goes past the console straight to DOS, so the console does not learn of the new position
    // until report_line_end is called.
    for (char c : bytes) r.pc.dos.direct_console_output(static_cast<std::uint8_t>(c));
  };
  dos_out("\r\n");
  // Takes the position over from the cursor: row 3 after the two lines, row 4 after the first CR
  // LF, and row 5 after "End" and its CR LF.
  con.report_line_end();
  dos_out("End");
  dos_out("\r\n");
  con.report_line_end();
  EXPECT_EQ(r.row(3), "");
  EXPECT_EQ(r.row(4), "End");
  EXPECT_EQ(con.row(), 5);
  // The next line after the report goes below it.
  con.write_line("after");
  EXPECT_EQ(r.row(5), "after");
}

// The page is chosen before the console starts. Text and cursor must both go to that page, and
// page 0 must stay empty.
TEST(ConsoleWriteLine, OnAPageOtherThanZero) {
  run r;
  r.pc.bios.set_up_page(1);
  rt::console& con = r.start_cleared();
  con.write_line("page one");
  EXPECT_EQ(r.pc.bios.row_text(1, 0), "page one");
  EXPECT_EQ(r.pc.bios.row_text(0, 0), "");
  EXPECT_EQ(r.pc.bios.cursor_word(1), word(1, 0));
}

// DOS output goes through the BIOS teletype, which wraps, moves onto row N and
// scrolls the whole screen there; the output position follows the cursor it
// leaves, rather than a row of the console's own reckoning.
TEST(ConsoleReportLineEnd, FollowsTheCursorThatDosOutputLeft) {
  for (const geometry& g : {geometries[0], geometries[1]}) {
    SCOPED_TRACE(g.name);
    run r(g);
    rt::console& con = r.start_cleared();
    auto dos_out = [&](std::string_view bytes) {
      for (char c : bytes) r.pc.dos.direct_console_output(static_cast<std::uint8_t>(c));
    };
    for (int k = 0; k < 30; ++k) con.write_line("line " + std::to_string(k));
    EXPECT_EQ(con.row(), 24);
    dos_out("\r\n");
    con.report_line_end();
    EXPECT_EQ(con.row(), 25) << "the teletype's line feed reaches the bottom row";
    EXPECT_EQ(con.column(), 1);
    const std::string message(g.width + 5, 'm');
    dos_out(message);
    dos_out("\r\n");
    con.report_line_end();
    // The message wrapped onto two rows, and each line feed on the bottom row
    // scrolled the whole screen: it stands on rows 23 and 24.
    EXPECT_EQ(con.row(), 25);
    EXPECT_EQ(con.column(), 1);
    EXPECT_EQ(r.row(23), message.substr(0, g.width));
    EXPECT_EQ(r.row(24), message.substr(g.width));
    EXPECT_EQ(r.row(25), "");
    EXPECT_EQ(r.row(22), "") << "the report's first CR LF left its row blank";
    EXPECT_EQ(r.row(21), "line 29");
    con.finish();
    EXPECT_EQ(r.pc.bios.get_cursor(0).row, 24);
    EXPECT_EQ(r.pc.bios.get_cursor(0).column, 0);
  }
}

TEST(ConsolePreparation, StartPositionFromTheCursor) {
  const struct {
    // As the BIOS counts, from 0; the expected start position below counts from 1, so {10, 5}
    // becomes row 11, column 6.
    std::uint8_t row, column;
    int start_row, start_column;
    bool scrolls;
  } cases[] = {
      {0, 0, 1, 1, false},
      {10, 5, 11, 6, false},
      {22, 79, 23, 80, false},
      {24, 5, 24, 6, true},  // on row N: one row up, and the viewport scrolls
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.row));
    run r;
    // Labels the rows R1 to R25, so the text on a row tells how far it has been scrolled.
    for (int row = 0; row < 25; ++row) {
      const std::string label = "R" + std::to_string(row + 1);
      for (std::size_t i = 0; i < label.size(); ++i)
        r.pc.bios.put(0, row, int(i), {static_cast<std::uint8_t>(label[i]), 0x07});
    }
    r.pc.bios.set_up_cursor(0, c.row, c.column);
    rt::console& con = r.start();
    EXPECT_EQ(con.row(), c.start_row);
    EXPECT_EQ(con.column(), c.start_column);
    EXPECT_TRUE(r.pc.bios.calls_of(bios_function::scroll_up).empty()) << "nothing is shown at preparation";

    // The first operation is a write line: it lands at the start position.
    con.write_line("x");
    // In the last case the first-time scroll brings R2 to row 1 and frees row 24 for the "x". The
    // line end then scrolls again, which leaves R3 on row 1 and the "x" on row 23, still in column
    // 6. R25 is outside both scrolls.
    const auto scrolls = r.pc.bios.calls_of(bios_function::scroll_up);
    EXPECT_EQ(r.pc.bios.cell(24, 0).ch, 'R') << "row N stays";
    EXPECT_EQ(r.row(25), "R25");
    if (c.scrolls) {
      ASSERT_EQ(scrolls.size(), 2u);  // the first-time scroll, then the line end on row N-1
      EXPECT_EQ(r.row(1), "R3");
      EXPECT_EQ(r.row(23), "     x");
      EXPECT_EQ(r.row(24), "");
    } else {
      EXPECT_TRUE(scrolls.empty());
      EXPECT_EQ(r.pc.bios.cell(c.start_row - 1, c.start_column - 1).ch, 'x');
      EXPECT_EQ(con.row(), c.start_row + 1);
    }
  }
}

// A display the console can't use gets mode 03h, or 01h where the old mode had 40 columns, with 25
// rows. Preparation just decides this; the mode is set by the first screen operation.
TEST(ConsolePreparation, UnsupportedDisplaysAreSetToText) {
  const struct {
    const char* name;
    display_adapter adapter;
    std::uint8_t mode, rows;
    std::uint8_t new_mode, new_rows;
    int width;
  } cases[] = {
      {"VGA 640x480 graphics", display_adapter::vga, 0x12, 25, 0x03, 25, 80},
      {"VGA 320x200 256 colours", display_adapter::vga, 0x13, 25, 0x01, 25, 40},
      {"EGA 640x350 graphics", display_adapter::ega, 0x10, 25, 0x03, 25, 80},
      {"CGA 640x200 graphics", display_adapter::cga, 0x06, 25, 0x03, 25, 80},
      {"VGA text with 30 rows", display_adapter::vga, 0x03, 30, 0x03, 25, 80},
      {"EGA text with 50 rows", display_adapter::ega, 0x03, 50, 0x03, 25, 80},
      {"EGA 320x200 graphics", display_adapter::ega, 0x0D, 25, 0x01, 25, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 80 has no effect here, because the run does not read the width.
    run r({c.name, c.adapter, c.mode, c.rows, 80});
    // This position has no meaning after a mode set, so the console must start at row 1, column 1
    // instead.
    r.pc.bios.set_up_cursor(0, 12, 30);
    rt::console& con = r.start();
    EXPECT_EQ(con.row(), 1);
    EXPECT_EQ(con.column(), 1);
    EXPECT_EQ(con.width(), c.width);
    EXPECT_EQ(con.rows(), c.new_rows);
    // The size is already reported as that of the new mode, yet the mode set must still come after
    // this point, as the first call of the clear screen.
    r.pc.bios.calls.clear();
    con.clear_screen();

    ASSERT_GE(r.pc.bios.calls.size(), 2u);
    EXPECT_EQ(r.pc.bios.calls[0], (bios_call{bios_function::set_video_mode, c.new_mode, c.new_rows}));
    EXPECT_EQ(r.pc.bios.calls[1], (bios_call{bios_function::select_page, 0x0500}));
    EXPECT_EQ(r.pc.bios.screen().mode(), c.new_mode);
    EXPECT_EQ(r.pc.bios.screen().rows(), c.new_rows);
    expect_all_blank(r, c.new_rows, c.width);
    con.write_line("hello");
    EXPECT_EQ(r.row(1), "hello");
  }
}

TEST(ConsolePreparation, SupportedTextModesAreLeftAlone) {
  for (const geometry& g : geometries) {
    SCOPED_TRACE(g.name);
    run r(g);
    r.start().clear_screen();
    EXPECT_TRUE(r.pc.bios.calls_of(bios_function::set_video_mode).empty());
    EXPECT_TRUE(r.pc.bios.calls_of(bios_function::select_page).empty());
  }
}

// A handle is the console if the device bit 80h and at least one of the two lowest bits are set.
// 8084h has the device bit alone, and 0002h has a low bit without the device bit, so neither
// counts.
TEST(ConsoleOutputKind, DeviceInformationDecides) {
  const struct {
    std::uint16_t stdout_info, stdin_info;
    bool output_console, input_console;
  } cases[] = {
      {0x80D3, 0x80D3, true, true},    // the console
      {0x0000, 0x80D3, false, true},   // standard output a file
      {0x8084, 0x80D3, false, true},   // NUL
      {0x80A0, 0x0002, false, false},  // a printer; standard input a file
      {0x8082, 0x8081, true, true},    // either console bit counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stdout_info);
    run r;
    r.pc.dos.stdout_info = c.stdout_info;
    r.pc.dos.stdin_info = c.stdin_info;
    rt::console& con = r.start();
    EXPECT_EQ(con.output_is_console(), c.output_console);
    EXPECT_EQ(con.input_is_console(), c.input_console);
    // Two requests in all, standard output first: preparation uses the stored answers and does not
    // ask again.
    const auto asked = r.pc.dos.requests_of(pc::dos_function::get_device_info);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].handle, 1);
    EXPECT_EQ(asked[1].handle, 0);
  }
}

// With standard output redirected, clear screen still blanks the display but sends nothing to the
// stream, while write line sends bytes to the stream and leaves the display and the output
// position alone.
TEST(ConsoleRedirected, StreamBytesAndABlankDisplay) {
  for (std::uint16_t info : {std::uint16_t{0x0000}, std::uint16_t{0x8084}}) {
    SCOPED_TRACE(info);
    const bool nul = info != 0;
    run r;
    r.pc.bios.fill(0, 'X', 0x1E);
    r.pc.dos.stdout_info = info;
    rt::console& con = r.start();
    con.clear_screen();
    EXPECT_EQ(r.pc.dos.standard_output, "");
    EXPECT_TRUE(r.pc.dos.requests_of(pc::dos_function::write).empty());

    r.pc.bios.calls.clear();
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. That byte is dropped from the stream, and a lone CR or LF becomes CR LF.
    con.write_line(std::string("a\0b\rc\nd", 7));
    con.write_line("");
    con.write_line("\x07\t\x1B[2J\x1A\xFF");
    const std::string expected = std::string("ab\r\nc\r\nd\r\n") + "\r\n" + "\x07\t\x1B[2J\x1A\xFF\r\n";
    EXPECT_EQ(r.pc.dos.standard_output, nul ? "" : expected);
    const auto writes = r.pc.dos.requests_of(pc::dos_function::write);
    // One write request per byte, 22 here. For NUL the requests are the same, though no output is
    // kept.
    EXPECT_EQ(writes.size(), expected.size());
    for (const auto& w : writes) {
      EXPECT_EQ(w.handle, 1);
      EXPECT_EQ(w.argument, 1u);
    }
    EXPECT_TRUE(r.pc.dos.requests_of(pc::dos_function::direct_console_output).empty())
        << "the bell is a byte of the stream";
    EXPECT_TRUE(r.pc.bios.calls.empty()) << "nothing goes to the display";
    expect_all_blank(r, 25, 80);
    EXPECT_EQ(con.row(), 1);

    con.finish();
    EXPECT_EQ(r.pc.bios.cursor_word(0), 0);
  }
}

// "one" takes row 1 and the 85 bytes take rows 2 and 3, so the cursor is left at the start of row
// 4, word(3, 0). The cursor type from before the start comes back last.
TEST(ConsoleFinish, CursorPageAndCursorTypeBack) {
  run r;
  r.pc.bios.set_up_cursor_type(0x0D0E);
  rt::console& con = r.start_cleared();
  con.write_line("one");
  con.write_line(std::string(85, 'b'));
  r.pc.bios.calls.clear();
  con.finish();
  const std::vector<bios_call> expected = {
      {bios_function::set_cursor_position, 0x0200, 0, 0, word(3, 0)},
      {bios_function::select_page, 0x0500},
      {bios_function::set_cursor_type, 0x0100, 0, 0x0D0E},
  };
  EXPECT_EQ(r.pc.bios.calls, expected);
}

TEST(ConsoleFinish, StartCursorTypeRule) {
  const struct {
    display_adapter adapter;
    std::uint8_t mode, rows;
    // The start line is in the high byte and the end line in the low one. A usable type is given
    // back unchanged; one that is hidden or starts below its end is replaced, by 0C0Ch on the
    // monochrome adapter and by 0707h in the other cases. Mode 07h alone does not decide it: the
    // EGA case gets 0707h.
    std::uint16_t type, back;
  } cases[] = {
      {display_adapter::vga, 0x03, 25, 0x0607, 0x0607},        {display_adapter::vga, 0x03, 25, 0x0707, 0x0707},
      {display_adapter::vga, 0x03, 25, 0x0D0B, 0x0707},  // start below end
      {display_adapter::vga, 0x03, 25, 0x2607, 0x0707},  // hidden at start
      {display_adapter::monochrome, 0x07, 25, 0x0D0B, 0x0C0C}, {display_adapter::ega, 0x07, 43, 0x0D0B, 0x0707},
      {display_adapter::monochrome, 0x07, 25, 0x0B0C, 0x0B0C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    run r({"", c.adapter, c.mode, c.rows, 80});
    r.pc.bios.set_up_cursor_type(c.type);
    rt::console& con = r.start_cleared();
    con.finish();
    EXPECT_EQ(r.pc.bios.screen().cursor_type(), c.back);
  }
}

// If a program ends without having used the screen, finish must leave the display as it was found.
// Neither call here counts as a screen operation, so the cursor stays at 5, 5.
TEST(ConsoleFinish, NothingBeforeTheFirstScreenOperation) {
  run r;
  r.pc.bios.set_up_cursor(0, 5, 5);
  rt::console& con = r.start();
  r.pc.bios.calls.clear();
  con.report_line_end();
  con.finish();
  EXPECT_TRUE(r.pc.bios.calls.empty());
  EXPECT_EQ(r.pc.bios.cursor_word(0), word(5, 5));
  EXPECT_FALSE(con.screen_prepared());
}

// The graphics mode forces a mode set in the first clear screen. The console must still write to
// page 1, which was active at the start, and leave it selected with the cursor under the text.
TEST(ConsoleFinish, PageOfStartUpSelectedAgainAfterAModeSet) {
  run r({"graphics", display_adapter::vga, 0x12, 25, 80});
  r.pc.bios.set_up_page(1);
  rt::console& con = r.start_cleared();
  con.write_line("x");
  con.finish();
  EXPECT_EQ(r.pc.bios.screen().active_page(), 1);
  EXPECT_EQ(r.pc.bios.row_text(1, 0), "x");
  EXPECT_EQ(r.pc.bios.cursor_word(1), word(1, 0));
}

}  // namespace
