// The PC screen in the Windows console, read back from the console itself.
// This program needs a console: it runs through tests/windows/in_terminal,
// whose terminal is the console wine gives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "display_support.h"
#include "pc/cp437.h"
#include "pc/win/console.h"
#include "whole_run.h"
#include "windows_support.h"

namespace {

namespace fs = std::filesystem;
using display_support::put;

HANDLE console_file(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

// The cells of a rectangle of a screen buffer, row by row, in one look.
std::vector<CHAR_INFO> cells_at(HANDLE screen, int x, int y, int columns, int rows) {
  std::vector<CHAR_INFO> cells(std::size_t(columns) * rows);
  SMALL_RECT from{static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(x + columns - 1),
                  static_cast<SHORT>(y + rows - 1)};
  ReadConsoleOutputW(screen, cells.data(), {static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, {0, 0}, &from);
  return cells;
}

CHAR_INFO cell_at(HANDLE screen, int x, int y) { return cells_at(screen, x, y, 1, 1)[0]; }

std::wstring row_at(HANDLE screen, int x, int y, int width) {
  std::wstring text;
  for (const CHAR_INFO& c : cells_at(screen, x, y, width, 1)) text.push_back(c.Char.UnicodeChar);
  return text;
}

COORD cursor_of(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  return info.dwCursorPosition;
}

CONSOLE_CURSOR_INFO cursor_shape(HANDLE screen) {
  CONSOLE_CURSOR_INFO info{};
  GetConsoleCursorInfo(screen, &info);
  return info;
}

SMALL_RECT window(int left, int top, int columns, int rows) {
  return {static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(left + columns - 1),
          static_cast<SHORT>(top + rows - 1)};
}

// A screen buffer of its own for each test, so that what one draws is all
// that is there; the console's own shows the test's progress.
class WindowsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << "no console: run this test through tests/windows/in_terminal";
    ASSERT_TRUE(SetConsoleScreenBufferSize(screen_, {160, 80}));
  }
  void TearDown() override { CloseHandle(screen_); }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(WindowsConsole, CellsAreTheGlyphsAndColoursOfVideoMemory) {
  pc::win::bios b(screen_, window(0, 0, 80, 25));
  const std::uint8_t attributes[] = {0x07, 0x1F, 0x70, 0x8C};
  for (int ch = 0; ch < 256; ++ch) {
    std::uint8_t* cell = b.video_buffer(0) + ((ch / 64) * 80 + ch % 64) * 2;
    cell[0] = static_cast<std::uint8_t>(ch);
    cell[1] = attributes[ch / 64];
  }
  b.video_written();
  const std::vector<CHAR_INFO> shown = cells_at(screen_, 0, 0, 80, 4);
  for (int ch = 0; ch < 256; ++ch) {
    const CHAR_INFO c = shown[(ch / 64) * 80 + ch % 64];
    EXPECT_EQ(static_cast<char32_t>(c.Char.UnicodeChar), pc::glyph(static_cast<std::uint8_t>(ch))) << ch;
    // Blinking (bit 7) has no place in the console's colours.
    EXPECT_EQ(c.Attributes, attributes[ch / 64] & 0x7F) << ch;
  }
}

TEST_F(WindowsConsole, TheFirstDrawingClearsTheWholeWindowAndOnlyIt) {
  const std::vector<CHAR_INFO> marks(160 * 40, CHAR_INFO{{L'X'}, 0x4E});
  SMALL_RECT all = window(0, 0, 160, 40);
  WriteConsoleOutputW(screen_, marks.data(), {160, 40}, {0, 0}, &all);
  {
    pc::win::bios b(screen_, window(10, 5, 100, 30));
    put(b, 0, 0, "top left");
    b.video_written();
  }
  EXPECT_EQ(row_at(screen_, 10, 5, 10), L"top left  ");
  for (const auto& [x, y] : {std::pair{10, 6}, {109, 5}, {109, 34}, {10, 34}, {90, 20}}) {
    EXPECT_EQ(cell_at(screen_, x, y).Char.UnicodeChar, L' ') << x << "," << y;
    EXPECT_EQ(cell_at(screen_, x, y).Attributes, 0x07) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{9, 5}, {110, 5}, {10, 4}, {10, 35}})
    EXPECT_EQ(cell_at(screen_, x, y).Char.UnicodeChar, L'X') << x << "," << y;
}

TEST_F(WindowsConsole, ModeFitsTheWindow) {
  for (const auto& c : display_support::window_modes) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    pc::win::bios b(screen_, window(0, 0, c.columns, c.rows));
    display_support::expect_mode(b, c);
  }
  pc::win::bios headless(INVALID_HANDLE_VALUE, {});
  EXPECT_TRUE(headless.headless());
  EXPECT_EQ(headless.get_video_mode().columns, 80);
  EXPECT_EQ(headless.font_information(24) + 1, 25);
}

TEST_F(WindowsConsole, TheCursorIsPlacedAndShapedLikeThePCsAndGivenBackAtTheEnd) {
  const CONSOLE_CURSOR_INFO found{50, TRUE};
  SetConsoleCursorInfo(screen_, &found);
  {
    pc::win::bios b(screen_, window(5, 3, 80, 25));
    const struct {
      std::uint16_t type;
      DWORD size;
      BOOL visible;
    } shapes[] = {{0x0607, 25, TRUE}, {0x0007, 100, TRUE}, {0x2607, 0, FALSE}, {0x0407, 50, TRUE}};
    for (const auto& s : shapes) {
      SCOPED_TRACE(s.type);
      b.set_cursor_type(s.type);
      b.set_cursor_position(0, 7, 12);
      b.video_written();
      EXPECT_EQ(cursor_shape(screen_).bVisible, s.visible);
      if (s.visible) {
        EXPECT_EQ(cursor_shape(screen_).dwSize, s.size);
        EXPECT_EQ(cursor_of(screen_).X, 5 + 12);
        EXPECT_EQ(cursor_of(screen_).Y, 3 + 7);
      }
    }
    b.set_cursor_type(0x2607);
    b.video_written();
    EXPECT_FALSE(cursor_shape(screen_).bVisible);
  }
  EXPECT_EQ(cursor_shape(screen_).bVisible, TRUE);
  EXPECT_EQ(cursor_shape(screen_).dwSize, 50u);
}

TEST_F(WindowsConsole, AShortWindowShowsTheRowsThatEndWithTheCursorsRow) {
  const struct {
    int window_rows;
    int cursor_row;
    int top;  // the PC row at the top of the window
  } cases[] = {{10, 20, 11}, {10, 4, 0}, {10, 9, 0}, {10, 10, 1}, {10, 24, 15}, {7, 24, 18}, {24, 24, 1}, {25, 24, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window_rows) + " rows, cursor on " + std::to_string(c.cursor_row));
    pc::win::bios b(screen_, window(0, 0, 80, c.window_rows));
    for (int r = 0; r < 25; ++r) put(b, r, 0, "row " + std::to_string(100 + r));
    b.set_cursor_position(0, static_cast<std::uint8_t>(c.cursor_row), 3);
    b.video_written();
    for (int y = 0; y < std::min(c.window_rows, 25); ++y)
      EXPECT_EQ(row_at(screen_, 0, y, 7), L"row " + std::to_wstring(100 + c.top + y)) << y;
    EXPECT_EQ(cursor_of(screen_).X, 3);
    EXPECT_EQ(cursor_of(screen_).Y, c.cursor_row - c.top);
  }
}

TEST_F(WindowsConsole, ANarrowWindowShowsEachRowOnAsManyLinesAsItNeeds) {
  pc::win::bios b(screen_, window(0, 0, 30, 25));
  ASSERT_EQ(b.get_video_mode().columns, 40);
  for (int r = 0; r < 25; ++r)
    put(b, r, 0, "row " + std::to_string(100 + r) + " " + std::string(32, static_cast<char>('a' + r % 26)));
  b.set_cursor_position(0, 20, 33);
  b.video_written();
  // Twelve PC rows, 9 to 20, two lines each.
  for (int k = 0; k < 12; ++k) {
    const int r = 9 + k;
    const std::wstring text =
        L"row " + std::to_wstring(100 + r) + L" " + std::wstring(32, static_cast<wchar_t>(L'a' + r % 26));
    EXPECT_EQ(row_at(screen_, 0, 2 * k, 30), text.substr(0, 30)) << r;
    EXPECT_EQ(row_at(screen_, 0, 2 * k + 1, 30), text.substr(30) + std::wstring(20, L' ')) << r;
  }
  EXPECT_EQ(cursor_of(screen_).X, 3);
  EXPECT_EQ(cursor_of(screen_).Y, 2 * 11 + 1);
}

// Key events as the console gives them.
INPUT_RECORD key(WORD virtual_key, wchar_t ch, bool down = true, DWORD state = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

DWORD waiting_events(HANDLE input) {
  DWORD n = 0;
  GetNumberOfConsoleInputEvents(input, &n);
  return n;
}

void send(HANDLE input, const std::vector<INPUT_RECORD>& events) {
  DWORD written = 0;
  WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written);
}

// Waits, a bounded time, until the console's input holds no event.
bool input_taken(HANDLE input) {
  for (int i = 0; i < 1000 && waiting_events(input) != 0; ++i) Sleep(10);
  return waiting_events(input) == 0;
}

TEST(WindowsKeys, OneKeyPressIsOneKey) {
  const HANDLE input = console_file(L"CONIN$");
  ASSERT_NE(input, INVALID_HANDLE_VALUE) << "no console: run this test through tests/windows/in_terminal";
  DWORD mode_before = 0;
  GetConsoleMode(input, &mode_before);
  const struct {
    const char* what;
    std::vector<INPUT_RECORD> events;
    std::uint8_t byte;
  } cases[] = {
      {"a letter after Shift",
       {key(VK_SHIFT, 0), key('A', L'A', true, SHIFT_PRESSED), key('A', L'A', false), key(VK_SHIFT, 0, false),
        key('B', L'b')},
       'A'},
      {"a cursor key", {key(VK_UP, 0), key(VK_UP, 0, false)}, 0x00},
      {"a function key", {key(VK_F5, 0), key(VK_F5, 0, false), key(VK_LEFT, 0)}, 0x00},
      {"Ctrl-C", {key(VK_CONTROL, 0), key('C', 0x03, true, LEFT_CTRL_PRESSED)}, 0x03},
      {"Ctrl-Z", {key('Z', 0x1A, true, LEFT_CTRL_PRESSED)}, 0x1A},
      {"a letter of the PC's own", {key(0, L'\u00E9')}, 0x82},
      {"Enter", {key(VK_RETURN, L'\r')}, 0x0D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A key typed ahead is thrown away: the read starts by emptying the input.
    send(input, {key('Q', L'q')});
    auto read = std::async(std::launch::async, [input] { return pc::win::read_key_press(input); });
    ASSERT_TRUE(input_taken(input));
    send(input, c.events);
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      send(input, {key(VK_RETURN, L'\r')});
      FAIL() << "the key was not taken";
    }
    EXPECT_EQ(read.get(), c.byte);
    // Nothing is left behind for whoever reads next.
    EXPECT_EQ(waiting_events(input), 0u);
    DWORD mode_after = 0;
    GetConsoleMode(input, &mode_after);
    EXPECT_EQ(mode_after, mode_before);
  }
  CloseHandle(input);
}

// The PC screen of a whole run on the simulated PC, on the console.
struct pc_screen {
  int columns = 80;
  std::vector<pc::video_cell> cells;
  int cursor_row = 0;
  int cursor_column = 0;
  pc::video_cell cell(int row, int column) const { return cells[std::size_t(row) * columns + column]; }
  // The row that begins with `text`, or -1.
  int row_of(std::string_view text) const {
    for (int r = 0; r < 25; ++r) {
      std::string row;
      for (int c = 0; c < static_cast<int>(text.size()); ++c) row.push_back(static_cast<char>(cell(r, c).ch));
      if (row == text) return r;
    }
    return -1;
  }
};

// `mode` is the text mode the display is in when the run starts.
pc_screen simulated(std::string_view tail, std::deque<std::uint8_t> keys = {},
                    const std::optional<std::string>& time_in = std::nullopt, std::uint8_t mode = 0x03) {
  test_support::whole_run w(true);
  // The program where the Windows PC has it, so that reports show the same address.
  w.pc.dos.psp_segment = 0x0F7C;
  w.pc.dos.keys = std::move(keys);
  w.pc.bios.set_up_mode(mode);
  if (time_in) w.put("VORNIKIN.DAT", *time_in);
  w.run(tail);
  pc_screen s;
  const pc::video_memory& screen = w.pc.bios.screen();
  s.columns = screen.columns();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < s.columns; ++c) s.cells.push_back(screen.cell(0, r, c));
  s.cursor_row = screen.cursor_row(0);
  s.cursor_column = screen.cursor_column(0);
  return s;
}

// Whole runs of vornik.exe on this console: the screen it leaves is the
// simulated PC's, cell for cell. The console is a terminal of the size the
// fixture names.
class console_runs : public ::testing::Test {
 protected:
  console_runs(int columns, int rows) : columns_(columns), rows_(rows) {}
  void SetUp() override {
    dir_ = windows_support::temporary_folder("vornik-console");
    input_ = console_file(L"CONIN$");
    output_ = console_file(L"CONOUT$");
    ASSERT_NE(output_, INVALID_HANDLE_VALUE) << "no console: run this test through tests/windows/in_terminal";
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
    window_ = info.srWindow;
    const std::string size = std::to_string(columns_) + "x" + std::to_string(rows_);
    ASSERT_EQ(window_.Right - window_.Left + 1, columns_) << "run this test in a terminal of " << size;
    ASSERT_EQ(window_.Bottom - window_.Top + 1, rows_) << "run this test in a terminal of " << size;
    SetConsoleCursorInfo(output_, &shape_before_);
  }
  void TearDown() override {
    CloseHandle(input_);
    CloseHandle(output_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void start(windows_support::child& c, const std::wstring& arguments, DWORD flags = 0) {
    windows_support::start(c, dir_, arguments, {.input = input_, .output = output_}, std::nullopt, flags);
  }
  bool shows(const std::wstring& text, int row) const {
    return row_at(output_, window_.Left, window_.Top + row, static_cast<int>(text.size())) == text;
  }
  // Waits, a bounded time, until a row shows a text.
  bool comes_to_show(const std::wstring& text, int row) const {
    for (int i = 0; i < 2000 && !shows(text, row); ++i) Sleep(10);
    return shows(text, row);
  }
  // The window shows the PC rows from `top` on, as many as it has, and the
  // cursor among them; the columns to the right of the PC screen are blank.
  void expect_screen(const pc_screen& expected, int top = 0) const {
    const std::vector<CHAR_INFO> shown = cells_at(output_, window_.Left, window_.Top, columns_, rows_);
    for (int y = 0; y < std::min(rows_, 25); ++y)
      for (int c = 0; c < columns_; ++c) {
        const pc::video_cell want = c < expected.columns ? expected.cell(top + y, c) : pc::video_cell{' ', 0x07};
        const CHAR_INFO got = shown[std::size_t(y) * columns_ + c];
        EXPECT_EQ(static_cast<char32_t>(got.Char.UnicodeChar), pc::glyph(want.ch)) << "row " << y << " column " << c;
        EXPECT_EQ(got.Attributes, want.attribute & 0x7F) << "row " << y << " column " << c;
      }
    EXPECT_EQ(cursor_of(output_).X, window_.Left + expected.cursor_column);
    EXPECT_EQ(cursor_of(output_).Y, window_.Top + expected.cursor_row - top);
  }
  // A report, its prompt and the key: the run's exit status.
  DWORD report_and_key(const std::wstring& prompt_shown, int prompt_row) {
    // A key typed ahead: the prompt throws it away before it waits for one.
    send(input_, {key('Q', L'q')});
    windows_support::child c;
    start(c, L"/o");
    EXPECT_TRUE(input_taken(input_));
    EXPECT_TRUE(shows(prompt_shown, prompt_row));
    EXPECT_TRUE(c.running());
    send(input_, {key(VK_UP, 0), key(VK_UP, 0, false)});
    return c.wait();
  }
  void expect_cursor_given_back() const {
    EXPECT_EQ(cursor_shape(output_).bVisible, TRUE);
    EXPECT_EQ(cursor_shape(output_).dwSize, shape_before_.dwSize);
  }

  const int columns_;
  const int rows_;
  fs::path dir_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  SMALL_RECT window_{};
  const CONSOLE_CURSOR_INFO shape_before_{37, TRUE};
};

class VornikOnTheConsole : public console_runs {
 protected:
  VornikOnTheConsole() : console_runs(80, 25) {}
};

// A window smaller than the PC screen, in both ways.
class VornikInASmallWindow : public console_runs {
 protected:
  VornikInASmallWindow() : console_runs(60, 10) {}
};

TEST_F(VornikOnTheConsole, ATimeInDrawsTheBanner) {
  windows_support::child c;
  start(c, L"/i");
  EXPECT_EQ(c.wait(), 0u);
  expect_screen(simulated(" /i"));
  expect_cursor_given_back();
  EXPECT_TRUE(fs::exists(dir_ / "vornikin.dat"));
}

TEST_F(VornikOnTheConsole, AReportWaitsForOneKey) {
  DWORD mode_before = 0;
  GetConsoleMode(input_, &mode_before);
  const pc_screen expected = simulated(" /o", {0x00});
  const int prompt = expected.row_of("Hit any key to return to system");
  ASSERT_GT(prompt, 0);
  EXPECT_EQ(report_and_key(L"Hit any key to return to system", prompt), 53u);
  expect_screen(expected);
  expect_cursor_given_back();
  DWORD mode_after = 0;
  GetConsoleMode(input_, &mode_after);
  EXPECT_EQ(mode_after, mode_before);
}

TEST_F(VornikInASmallWindow, TheReportAndThePromptStayInView) {
  // Forty columns for a window narrower than 80; ten rows, those that end
  // with the cursor's.
  const pc_screen expected = simulated(" /o", {0x00}, std::nullopt, 0x01);
  const int prompt = expected.row_of("Hit any key to return to system");
  ASSERT_GT(prompt, 9);
  EXPECT_EQ(report_and_key(L"Hit any key to return to system", 9), 53u);
  expect_screen(expected, std::max(0, expected.cursor_row - 9));
  expect_cursor_given_back();
}

// Ctrl-C reaches every process of the console; this one notes it and goes on.
std::atomic<bool> ctrl_c_seen{false};
BOOL WINAPI note_console_event(DWORD) {
  ctrl_c_seen = true;
  return TRUE;
}

TEST_F(VornikOnTheConsole, CtrlCGivesTheConsoleBack) {
  test_support::put(dir_ / "vornikin.dat", " 754.9333\r\n12:34:56\r\n");
  test_support::put(dir_ / "vornik.log", "");
  // The log is held, so that the run waits for it with its cursor hidden.
  const HANDLE held =
      CreateFileW((dir_ / "vornik.log").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const int entry = simulated(" /o", {}, " 754.9333\r\n12:34:56\r\n").row_of("In > 12:34:56");
  ASSERT_GT(entry, 0);
  windows_support::child c;
  start(c, L"/o");
  ASSERT_TRUE(comes_to_show(L"In > 12:34:56", entry));
  EXPECT_FALSE(cursor_shape(output_).bVisible);
  SetConsoleCtrlHandler(note_console_event, TRUE);
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  const DWORD status = c.wait();
  // The event comes to this process on a thread of its own, perhaps later.
  for (int i = 0; i < 1000 && !ctrl_c_seen; ++i) Sleep(10);
  SetConsoleCtrlHandler(note_console_event, FALSE);
  CloseHandle(held);
  EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  expect_cursor_given_back();
  EXPECT_EQ(windows_support::bytes(dir_ / "vornik.log"), "");
}

}  // namespace

// Standard output is the terminal, which is the console under test: what the
// tests report goes to the file that VORNIK_TEST_OUTPUT names instead.
int main(int argc, char** argv) {
  if (const char* report = std::getenv("VORNIK_TEST_OUTPUT")) std::freopen(report, "w", stdout);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
