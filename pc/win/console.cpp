#include "pc/win/console.h"

#include <algorithm>
#include <mutex>

#include "pc/cp437.h"

namespace pc::win {

namespace {

constexpr std::uint16_t cursor_off_bit = 0x2000;  // CH bit 5: no cursor shown
constexpr WORD blank_attribute = 0x07;

// What the console gets back however the process ends: the cursor as the
// display found it, and the input mode as a key read found it. Ctrl-C and
// the other console events are handled on a thread of their own, so the
// state is guarded.
struct console_state {
  std::mutex lock;
  HANDLE screen = INVALID_HANDLE_VALUE;
  CONSOLE_CURSOR_INFO cursor{};
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
};

console_state& state() {
  static console_state s;
  return s;
}

void give_back_console() {
  console_state& s = state();
  const std::lock_guard guard(s.lock);
  if (s.screen != INVALID_HANDLE_VALUE) SetConsoleCursorInfo(s.screen, &s.cursor);
  if (s.input != INVALID_HANDLE_VALUE) SetConsoleMode(s.input, s.input_mode);
}

// Gives the console back, then ends the process as Windows ends a program
// that Ctrl-C interrupts.
BOOL WINAPI on_console_event(DWORD) {
  give_back_console();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void guard_console() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

bool modifier_key(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
  }
}

// The PC byte whose glyph a typed character is; 00h for none.
std::uint8_t pc_byte(wchar_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  for (int b = 0x80; b <= 0xFF; ++b)
    if (glyph(static_cast<std::uint8_t>(b)) == static_cast<char32_t>(ch)) return static_cast<std::uint8_t>(b);
  return 0x00;
}

// The share of the character cell a cursor's scan lines fill, as a console
// cursor's size gives it (1 to 100).
DWORD cursor_size(std::uint16_t type, bool monochrome) {
  const int lines = monochrome ? 14 : 8;
  const int start = (type >> 8) & 0x1F;
  const int end = std::min(type & 0x1F, lines - 1);
  return static_cast<DWORD>(std::clamp((end - start + 1) * 100 / lines, 1, 100));
}

bool operator!=(const CONSOLE_CURSOR_INFO& a, const CONSOLE_CURSOR_INFO& b) {
  return a.dwSize != b.dwSize || a.bVisible != b.bVisible;
}
bool operator!=(const COORD& a, const COORD& b) { return a.X != b.X || a.Y != b.Y; }

}  // namespace

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

std::uint8_t read_key_press(HANDLE input) {
  DWORD mode = 0;
  GetConsoleMode(input, &mode);
  guard_console();
  {
    console_state& s = state();
    const std::lock_guard guard(s.lock);
    s.input = input;
    s.input_mode = mode;
  }
  // Without processed input Ctrl-C comes in as a key, not as an event; the
  // mode is set before the keys typed ahead go, so that every key after them
  // comes in as a key.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  std::uint8_t key = 0x0D;
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    if (!k.bKeyDown || modifier_key(k.wVirtualKeyCode)) continue;
    key = pc_byte(k.uChar.UnicodeChar);
    break;
  }
  FlushConsoleInputBuffer(input);
  {
    console_state& s = state();
    const std::lock_guard guard(s.lock);
    SetConsoleMode(input, mode);
    s.input = INVALID_HANDLE_VALUE;
  }
  return key;
}

bios::bios() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(out)) {
    owned_.reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    out = owned_.get();
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
    screen_buffer_ = out;
    take_window(info.srWindow);
    guard_console();
    console_state& s = state();
    const std::lock_guard guard(s.lock);
    s.screen = screen_buffer_;
    s.cursor = cursor_found_;
    guarded_ = true;
  } else {
    owned_.reset();
  }
  choose_mode(window_columns_, window_rows_, !headless());
}

bios::bios(HANDLE screen, SMALL_RECT window) : screen_buffer_(screen) {
  if (screen_buffer_ != INVALID_HANDLE_VALUE) take_window(window);
  choose_mode(window_columns_, window_rows_, !headless());
}

bios::~bios() {
  draw();
  give_back();
}

void bios::take_window(SMALL_RECT window) {
  origin_ = {window.Left, window.Top};
  window_columns_ = std::max(window.Right - window.Left + 1, 1);
  window_rows_ = std::max(window.Bottom - window.Top + 1, 1);
  GetConsoleCursorInfo(screen_buffer_, &cursor_found_);
  cursor_shown_ = cursor_found_;
}

void bios::give_back() {
  if (headless()) return;
  SetConsoleCursorInfo(screen_buffer_, &cursor_found_);
  if (guarded_) {
    console_state& s = state();
    const std::lock_guard guard(s.lock);
    s.screen = INVALID_HANDLE_VALUE;
  }
}

void bios::mode_set() {
  forget_console();
  clear_window_ = !headless();
}

void bios::forget_console() {
  shown_.assign(std::size_t{screen_.rows()} * screen_.columns(), unknown);
  shown_top_ = -1;
  position_shown_ = {-1, -1};
}

void bios::ring() {
  if (!headless()) bell_ = true;
}

void bios::clear_window() {
  const std::vector<CHAR_INFO> blanks(std::size_t(window_columns_) * window_rows_, CHAR_INFO{{L' '}, blank_attribute});
  SMALL_RECT area{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + window_columns_ - 1),
                  static_cast<SHORT>(origin_.Y + window_rows_ - 1)};
  WriteConsoleOutputW(screen_buffer_, blanks.data(),
                      {static_cast<SHORT>(window_columns_), static_cast<SHORT>(window_rows_)}, {0, 0}, &area);
}

void bios::draw() {
  if (headless()) return;
  if (bell_) {
    bell_ = false;
    // A bell is sounded, never shown: only a console that processes its
    // output takes BEL as one.
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(screen_buffer_, &mode) && (mode & ENABLE_PROCESSED_OUTPUT))
      WriteConsoleW(screen_buffer_, L"\a", 1, &written, nullptr);
  }
  if (clear_window_) {
    clear_window();
    clear_window_ = false;
  }

  const std::uint8_t page = screen_.active_page();
  const int columns = screen_.columns();
  const int rows = screen_.rows();
  // Each PC row on as many console rows as the window's width needs; as many
  // PC rows as the window holds, those that end with the cursor's row.
  const int per_row = (columns + window_columns_ - 1) / window_columns_;
  const int span = std::min(columns, window_columns_);
  const int visible = std::clamp(window_rows_ / per_row, 1, rows);
  const int cursor_row = std::min<int>(screen_.cursor_row(page), rows - 1);
  const int top = std::clamp(cursor_row - visible + 1, 0, rows - visible);
  if (top != shown_top_) {
    std::fill(shown_.begin(), shown_.end(), unknown);
    shown_top_ = top;
  }

  // The rows that changed, written in one piece.
  int first = -1;
  int last = -1;
  for (int r = top; r < top + visible; ++r)
    for (int c = 0; c < columns; ++c) {
      const video_cell cell = screen_.cell(page, r, c);
      if (shown_[std::size_t(r) * columns + c] != (cell.ch | std::uint32_t{cell.attribute} << 8)) {
        if (first < 0) first = r;
        last = r;
        break;
      }
    }
  if (first >= 0) {
    const int height = (last - first + 1) * per_row;
    std::vector<CHAR_INFO> block(std::size_t(span) * height, CHAR_INFO{{L' '}, blank_attribute});
    for (int r = first; r <= last; ++r)
      for (int c = 0; c < columns; ++c) {
        const video_cell cell = screen_.cell(page, r, c);
        CHAR_INFO& out = block[std::size_t((r - first) * per_row + c / span) * span + c % span];
        out.Char.UnicodeChar = static_cast<WCHAR>(glyph(cell.ch));
        // The console's colour bits are the PC's; bit 7, blinking on a PC, has
        // no blinking in the console and is left out.
        out.Attributes = cell.attribute & 0x7F;
        shown_[std::size_t(r) * columns + c] = cell.ch | std::uint32_t{cell.attribute} << 8;
      }
    const auto y = static_cast<SHORT>(origin_.Y + (first - top) * per_row);
    SMALL_RECT area{origin_.X, y, static_cast<SHORT>(origin_.X + span - 1), static_cast<SHORT>(y + height - 1)};
    WriteConsoleOutputW(screen_buffer_, block.data(), {static_cast<SHORT>(span), static_cast<SHORT>(height)}, {0, 0},
                        &area);
  }

  const bool hide = (screen_.cursor_type() & cursor_off_bit) != 0;
  const DWORD size = hide ? cursor_shown_.dwSize : cursor_size(screen_.cursor_type(), screen_.monochrome());
  const CONSOLE_CURSOR_INFO cursor{size, hide ? FALSE : TRUE};
  if (cursor != cursor_shown_) {
    SetConsoleCursorInfo(screen_buffer_, &cursor);
    cursor_shown_ = cursor;
  }
  if (!hide) {
    // The cursor of the active page, kept in the window.
    const int c = std::min<int>(screen_.cursor_column(page), columns - 1);
    const COORD at{static_cast<SHORT>(origin_.X + c % span),
                   static_cast<SHORT>(origin_.Y + (cursor_row - top) * per_row + c / span)};
    if (at != position_shown_) {
      SetConsoleCursorPosition(screen_buffer_, at);
      position_shown_ = at;
    }
  }
}

}  // namespace pc::win
