#include "pc/host/dos.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "pc/host/signals.h"

namespace pc::host {

namespace {

// The key that input at its end (or a run that may not read) gives: Enter.
constexpr std::uint8_t enter = 0x0D;
constexpr std::uint8_t escape = 0x1B;
// The bytes that follow an ESC within this many milliseconds of each other
// belong to its key; the longest sequences terminals send are well below the
// limit.
constexpr int key_sequence_gap_ms = 25;
constexpr std::size_t key_sequence_limit = 32;

std::string as_given(const char* text) { return text; }

}  // namespace

dos::dos(host::bios& bios, int argc, const char* const* argv, const char* const* envp)
    : hosted_dos(argc, argv, envp, as_given, as_given),
      bios_(bios),
      console_output_(bios.on_standard_output()),
      // A terminal that the display draws on takes no stream at all.
      stream_(STDOUT_FILENO,
              bios.standard_output_is_terminal() && !console_output_
                  ? output_stream::terminal_kind(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))
                  : output_stream::kind::bytes) {
  // A write to a closed pipe fails with EPIPE, as a DOS write that goes
  // nowhere, instead of ending the process before the log entry is appended.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the process's file-size limit fails with EFBIG, a short
  // count as on a full disk, instead of ending the process part-way.
  std::signal(SIGXFSZ, SIG_IGN);
}

dos_time dos::get_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
          // A leap second reads as the last second of its minute.
          static_cast<std::uint8_t>(std::min(local.tm_sec, 59)),
          // The hundredths of the second begun, cut rather than rounded.
          static_cast<std::uint8_t>(now.tv_nsec / 10'000'000)};
}

void dos::direct_console_output(std::uint8_t ch) { standard_output_byte(ch); }

std::uint8_t dos::flush_and_read_key() {
  // Nothing the run holds for standard output waits behind the key.
  stream_.write_held();
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    // Input from a file or a pipe: its next byte is the key.
    std::uint8_t key = 0;
    ssize_t got;
    do got = ::read(STDIN_FILENO, &key, 1);
    while (got < 0 && errno == EINTR);
    return got == 1 ? key : enter;
  }
  // A run in the background of its terminal reads no key there.
  if (signals::in_background(STDIN_FILENO)) return enter;
  // Keys typed ahead are thrown away, then one key press is read raw: no
  // echo, no line editing, and Ctrl-C and Ctrl-Z arrive as keys rather than
  // as signals. Whatever waits after it goes too, so that nothing of it is
  // left for the next program to read.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  signals::take_terminal_settings(STDIN_FILENO, saved, raw);
  const std::uint8_t key = read_key_press();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  signals::give_back_terminal_settings();
  return key;
}

std::uint8_t dos::read_key_press() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int continuations = signals::continuations();
  for (;;) {
    if (::poll(&input, 1, -1) > 0) break;
    if (errno != EINTR) return enter;
    if (signals::continuations() != continuations) {
      // Stopped and continued while it waited: the screen is drawn again,
      // and a run now in the background waits no longer.
      continuations = signals::continuations();
      bios_.video_written();
      if (signals::in_background(STDIN_FILENO)) return enter;
    }
  }
  std::uint8_t first = 0;
  if (::read(STDIN_FILENO, &first, 1) != 1) return enter;  // the terminal hung up
  if (first != escape) return first;
  // A cursor, function or editing key sends ESC and the rest of its sequence
  // at once; an ESC alone is followed by nothing for a while.
  std::uint8_t rest[key_sequence_limit];
  std::size_t got = 0;
  while (got < sizeof rest && (::poll(&input, 1, key_sequence_gap_ms) > 0)) {
    const ssize_t n = ::read(STDIN_FILENO, rest + got, sizeof rest - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // DOS gives a key of the extended set as 00h first (its scan code would
  // come next); ESC alone is ESC.
  return got > 0 ? 0x00 : escape;
}

void dos::standard_output_byte(std::uint8_t ch) {
  if (console_output_)
    bios_.teletype(ch);
  else
    stream_.put(ch);
}

}  // namespace pc::host
