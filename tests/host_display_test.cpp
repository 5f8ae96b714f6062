// The host display drawing into a pipe: what goes to the terminal, and that
// nothing else does.
#include "pc/host/bios.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

#include "display_support.h"

namespace {

using display_support::put;

// A pipe that stands in for the terminal.
struct terminal_pipe {
  int fds[2] = {-1, -1};
  terminal_pipe() {
    if (::pipe(fds) != 0) std::abort();
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~terminal_pipe() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  int terminal() const { return fds[1]; }
  // Everything the display has sent since the last look.
  std::string take() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    return out;
  }
};

// The cursor moves in a drawing, as row and column counted from 1.
std::vector<std::pair<int, int>> moves(const std::string& out) {
  std::vector<std::pair<int, int>> found;
  const std::regex move("\x1b\\[([0-9]+);([0-9]+)H");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), move); it != std::sregex_iterator(); ++it)
    found.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return found;
}

TEST(HostDisplay, ModeFitsTheTerminal) {
  for (const auto& c : display_support::window_modes) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    terminal_pipe t;
    pc::host::bios b(t.terminal(), c.columns, c.rows);
    display_support::expect_mode(b, c);

    // Nothing is drawn outside the terminal.
    put(b, c.text_rows - 1, c.width - 1, "Z");
    b.video_written();
    const std::string out = t.take();
    for (const auto& [row, column] : moves(out)) {
      EXPECT_LE(row, c.rows);
      EXPECT_LE(column, c.columns);
    }
    EXPECT_EQ(out.find('Z') != std::string::npos, c.text_rows <= c.rows && c.width <= c.columns);
  }
}

TEST(HostDisplay, BytesAreDrawnAsGlyphsNeverAsControls) {
  terminal_pipe t;
  pc::host::bios b(t.terminal(), 80, 25);
  b.video_written();
  t.take();
  put(b, 2, 0, std::string("\x01\x07\x0D\x0A\x1B[2J\x7F\xB0\xE1\xFF\x00!", 14));
  b.video_written();
  const std::string out = t.take();
  EXPECT_NE(out.find("☺•♪◙←[2J⌂░ß\u00A0 !"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto ch = static_cast<unsigned char>(out[i]);
    if (ch < 0x20) {
      ASSERT_EQ(ch, 0x1B) << "raw control byte at " << i;
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[');
    }
  }
  EXPECT_EQ(pc::glyph(0x00), U' ');
  EXPECT_EQ(pc::glyph('A'), U'A');
  EXPECT_EQ(pc::glyph(0x1F), U'\u25BC');
}

TEST(HostDisplay, DrawsOnlyWhatChanged) {
  terminal_pipe t;
  pc::host::bios b(t.terminal(), 100, 25);
  b.video_written();
  const std::string first = t.take();
  // The first drawing paints the whole screen and erases the rest of each row.
  std::size_t erased = 0;
  for (std::size_t at = first.find("\x1b[K"); at != std::string::npos; at = first.find("\x1b[K", at + 1)) ++erased;
  EXPECT_EQ(erased, 25u);

  b.video_written();
  EXPECT_EQ(t.take(), "") << "no change, nothing sent";

  put(b, 9, 39, "ab");
  b.video_written();
  const std::string change = t.take();
  EXPECT_EQ(change, "\x1b[10;40Hab\x1b[1;1H");  // then the visible cursor goes back home

  // Colours: the PC's attribute, and back to the normal colours for 07h.
  put(b, 0, 0, "c", 0x1E);
  put(b, 0, 1, "d");
  b.video_written();
  const std::string coloured = t.take();
  EXPECT_NE(coloured.find("\x1b[0;93;44mc\x1b[0md"), std::string::npos) << coloured;
}

// A terminal with fewer rows than the screen shows the rows that end with
// the cursor's: going down it scrolls (line feeds on its bottom row, which
// keep what scrolls off in its history), going up it draws the view anew.
TEST(HostDisplay, TheViewFollowsTheCursor) {
  terminal_pipe t;
  pc::host::bios b(t.terminal(), 80, 7);
  b.video_written();
  t.take();
  put(b, 10, 0, "ROW TEN");
  b.set_cursor_position(0, 11, 0);
  b.video_written();
  const std::string down = t.take();
  EXPECT_EQ(down.rfind("\x1b[7;1H\n\n\n\n\n", 0), 0u) << down;  // rows 0 to 4 scroll off
  EXPECT_NE(down.find("\x1b[6;1HROW TEN"), std::string::npos) << down;
  EXPECT_TRUE(down.ends_with("\x1b[7;1H")) << down;  // the cursor on the bottom row
  for (const auto& [row, column] : moves(down)) EXPECT_LE(row, 7);

  put(b, 1, 0, "ROW ONE");
  b.set_cursor_position(0, 2, 0);
  b.video_written();
  const std::string up = t.take();
  EXPECT_EQ(up.find('\n'), std::string::npos) << up;
  EXPECT_NE(up.find("ROW ONE"), std::string::npos) << up;
  EXPECT_EQ(moves(up).back(), std::make_pair(3, 1)) << up;
}

// A terminal narrower than a PC row shows it on as many rows as it takes.
TEST(HostDisplay, ANarrowTerminalWrapsEachRow) {
  terminal_pipe t;
  pc::host::bios b(t.terminal(), 16, 10);
  ASSERT_EQ(b.get_video_mode().columns, 40);
  b.video_written();
  t.take();
  put(b, 1, 0, "abcdefghijklmnopqrstuvwxyz0123456789ABCD");
  b.set_cursor_position(0, 1, 35);
  b.video_written();
  const std::string out = t.take();
  // PC row 2 takes terminal rows 4 to 6: 16, 16 and 8 columns.
  EXPECT_NE(out.find("\x1b[4;1Habcdefghijklmnop"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[5;1Hqrstuvwxyz012345"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[6;1H6789ABCD"), std::string::npos) << out;
  for (const auto& [row, column] : moves(out)) EXPECT_LE(column, 16);
  EXPECT_TRUE(out.ends_with("\x1b[6;4H")) << out;  // column 36 is the fourth of the third part
}

TEST(HostDisplay, CursorHiddenWhileRunningAndShownAgain) {
  terminal_pipe t;
  {
    pc::host::bios b(t.terminal(), 80, 25);
    b.set_cursor_type(0x2707);
    b.video_written();
    EXPECT_NE(t.take().find("\x1b[?25l"), std::string::npos);
    b.set_cursor_position(0, 3, 0);
    b.video_written();
    EXPECT_EQ(t.take(), "") << "a hidden cursor is not moved";
    b.set_cursor_type(0x0607);
    b.video_written();
    const std::string shown = t.take();
    EXPECT_NE(shown.find("\x1b[4;1H"), std::string::npos);
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos);
    b.set_cursor_type(0x2707);
    b.video_written();
    t.take();
  }
  // The display ended with the cursor hidden: it shows it again.
  EXPECT_NE(t.take().find("\x1b[?25h"), std::string::npos);
}

TEST(HostDisplay, TeletypeWritesAtTheCursorAndDraws) {
  terminal_pipe t;
  pc::host::bios b(t.terminal(), 80, 25);
  b.set_cursor_position(0, 5, 0);
  for (char c : std::string("Hi\r\n")) b.teletype(static_cast<std::uint8_t>(c));
  b.teletype(0x07);
  EXPECT_EQ(b.screen().cell(0, 5, 0).ch, 'H');
  EXPECT_EQ(b.get_cursor(0).row, 6);
  const std::string out = t.take();
  EXPECT_NE(out.find("Hi"), std::string::npos);
  EXPECT_NE(out.find('\a'), std::string::npos) << "the bell sounds";
}

TEST(HostDisplay, HeadlessWorksTheSame) {
  pc::host::bios b(-1, 80, 25);
  EXPECT_TRUE(b.headless());
  EXPECT_EQ(b.font_information(24), 24);
  b.set_cursor_type(0x2707);
  b.teletype('x');
  b.video_written();
  EXPECT_EQ(b.screen().cell(0, 0, 0).ch, 'x');
}

// In a child process: hides the cursor on the pipe, then ends as `how` says.
int child_exit_status(terminal_pipe& t, void (*how)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    {
      pc::host::bios b(t.terminal(), 80, 25);
      b.set_cursor_type(0x2707);
      b.video_written();
      how();
    }
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(HostDisplay, SignalsAndExitShowTheCursorAgain) {
  {
    terminal_pipe t;
    const int status = child_exit_status(t, [] { ::raise(SIGTERM); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string out = t.take();
    EXPECT_LT(out.find("\x1b[?25l"), out.rfind("\x1b[?25h")) << out;
  }
  {
    terminal_pipe t;
    const int status = child_exit_status(t, [] { std::exit(7); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    const std::string out = t.take();
    EXPECT_LT(out.find("\x1b[?25l"), out.rfind("\x1b[?25h")) << out;
  }
}

}  // namespace
