#include "pc/host/dos.h"

#include <termios.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace pc::host {

namespace {

// Where the program segment prefix lies on the PC this machine stands for; the
// code begins 10h paragraphs above it, at 0F8Ch, the segment every report of
// the program shows.
constexpr std::uint16_t psp_segment = 0x0F7C;

}  // namespace

dos::dos(host::bios& bios, int argc, const char* const* argv, const char* const* envp)
    : bios_(bios), console_output_(isatty(STDOUT_FILENO) && !bios.headless()) {
  // A write to a closed pipe fails with EPIPE, as a DOS write that goes
  // nowhere, instead of ending the process before the log entry is appended.
  std::signal(SIGPIPE, SIG_IGN);

  // DOS holds the words typed after the program's name behind one blank.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail.push_back(' ');
    tail.append(argv[i]);
  }
  program_prefix::put_tail(psp_, tail);

  for (const char* const* e = envp; e != nullptr && *e != nullptr; ++e) {
    environment_.append(*e);
    environment_.push_back('\0');
  }
  environment_.push_back('\0');
}

std::uint16_t dos::code_segment() { return psp_segment + program_prefix::paragraphs; }

// The version 30h reports: 6.22, the last of the stand-alone versions.
dos_version dos::get_version() { return {6, 22}; }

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
  // Keys typed ahead are thrown away, then one key is read raw: no echo, no
  // line editing, and Ctrl-C arrives as a key rather than as a signal.
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  std::uint8_t key = 0;
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // With nothing to read (input at its end) the key is Enter.
  return got == 1 ? key : 0x0D;
}

dos_result<std::uint16_t> dos::resize_memory(std::uint16_t paragraphs) {
  if (paragraphs > memory_paragraphs_) return {memory_paragraphs_, dos_error::insufficient_memory};
  memory_paragraphs_ = paragraphs;
  return {paragraphs, 0};
}

std::uint16_t dos::memory_paragraphs() { return memory_paragraphs_; }

void dos::standard_output_byte(std::uint8_t ch) {
  if (console_output_) {
    bios_.teletype(ch);
    return;
  }
  ssize_t done;
  do {
    done = ::write(STDOUT_FILENO, &ch, 1);
  } while (done < 0 && errno == EINTR);
}

}  // namespace pc::host
