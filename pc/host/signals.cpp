#include "pc/host/signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace pc::host::signals {

namespace {

// A slot of the terminal: free, taken and in force, or taken but given back
// for a stop (or while the run is in the background).
enum slot_state : std::sig_atomic_t { free_slot, in_force, given_back };

struct settings_slot {
  volatile std::sig_atomic_t state = free_slot;
  int fd = -1;
  termios saved{};
  termios taken{};
};

struct cursor_slot {
  volatile std::sig_atomic_t state = free_slot;
  int fd = -1;
};

settings_slot settings;
cursor_slot cursor;
held_output* volatile held = nullptr;

// An ending signal that came while the held bytes were being written.
volatile std::sig_atomic_t writing_held = 0;
volatile std::sig_atomic_t deferred_signal = 0;
volatile std::sig_atomic_t continued = 0;

constexpr std::array<int, 4> ending_signals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// Cancel a sequence a drawing was cut off in, normal colours, cursor shown.
constexpr char show_cursor[] = "\x18\x1b[0m\x1b[?25h";
constexpr char hide_cursor[] = "\x1b[?25l";

// Publishes a slot's data before the state that makes a handler read it.
void publish() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, bytes, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

template <std::size_t n>
void send(int fd, const char (&sequence)[n]) {
  write_all(fd, sequence, n - 1);
}

void give_back_terminal() {
  if (settings.state == in_force) {
    ::tcsetattr(settings.fd, TCSANOW, &settings.saved);
    settings.state = given_back;
  }
  if (cursor.state == in_force) {
    send(cursor.fd, show_cursor);
    cursor.state = given_back;
  }
}

// After a stop: a slot given back is taken again where the run is in the
// foreground of that terminal; in the background one still in force is given
// back.
void follow_the_foreground() {
  if (settings.state != free_slot) {
    const bool background = in_background(settings.fd);
    if (settings.state == given_back && !background) {
      ::tcsetattr(settings.fd, TCSANOW, &settings.taken);
      settings.state = in_force;
    } else if (settings.state == in_force && background) {
      ::tcsetattr(settings.fd, TCSANOW, &settings.saved);
      settings.state = given_back;
    }
  }
  if (cursor.state != free_slot) {
    const bool background = in_background(cursor.fd);
    if (cursor.state == given_back && !background) {
      send(cursor.fd, hide_cursor);
      cursor.state = in_force;
    } else if (cursor.state == in_force && background) {
      send(cursor.fd, show_cursor);
      cursor.state = given_back;
    }
  }
}

void give_back_everything() {
  give_back_terminal();
  if (held_output* output = held) {
    write_all(output->fd, output->bytes, static_cast<std::size_t>(output->length));
    output->length = 0;
  }
}

struct sigaction action_of(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return action;
}

// Lets `signal_number` through, which its own handler blocks while it runs.
void unblock(int signal_number) {
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Ends the process as `signal_number` does by default.
[[noreturn]] void end_by(int signal_number) {
  const struct sigaction by_default = action_of(SIG_DFL);
  ::sigaction(signal_number, &by_default, nullptr);
  unblock(signal_number);
  ::raise(signal_number);
  // Not reached: the signal ends the process.
  ::_exit(128 + signal_number);
}

extern "C" void on_ending_signal(int signal_number) {
  if (writing_held) {
    deferred_signal = signal_number;
    return;
  }
  give_back_everything();
  end_by(signal_number);
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  give_back_terminal();
  struct sigaction ours {};
  struct sigaction by_default = action_of(SIG_DFL);
  ::sigaction(signal_number, &by_default, &ours);
  unblock(signal_number);
  // The process stops here, and goes on when it is continued.
  ::raise(signal_number);
  ::sigaction(signal_number, &ours, nullptr);
  errno = saved_errno;
}

extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  continued = continued + 1;
  follow_the_foreground();
  errno = saved_errno;
}

// Whatever ends the process through exit() also gives back what is taken.
extern "C" void at_exit_of_process() { give_back_everything(); }

// Sets `handler` for `signal_number` unless the signal was ignored (by whoever
// started the run), which it stays.
void handle(int signal_number, void (*handler)(int), int flags = 0) {
  const struct sigaction ours = action_of(handler, flags);
  struct sigaction before {};
  ::sigaction(signal_number, &ours, &before);
  if (before.sa_handler != SIG_DFL) ::sigaction(signal_number, &before, nullptr);
}

}  // namespace

void install(bool terminal) {
  static bool ending_installed = false;
  static bool terminal_installed = false;
  // The ending handlers interrupt a write of the held bytes rather than let
  // it be restarted (no SA_RESTART), so that a pipe that takes nothing cannot
  // hold the end back; after a stop the requests in progress go on.
  if (!ending_installed) {
    ending_installed = true;
    for (const int s : ending_signals) handle(s, on_ending_signal);
    std::atexit(at_exit_of_process);
  }
  if (terminal && !terminal_installed) {
    terminal_installed = true;
    handle(SIGTSTP, on_stop_signal, SA_RESTART);
    handle(SIGCONT, on_continue_signal, SA_RESTART);
    ::signal(SIGTTOU, SIG_IGN);
  }
}

void take_terminal_settings(int fd, const termios& saved, const termios& taken) {
  install(true);
  settings.fd = fd;
  settings.saved = saved;
  settings.taken = taken;
  publish();
  settings.state = in_force;
  publish();
  ::tcsetattr(fd, TCSAFLUSH, &taken);
}

void give_back_terminal_settings() {
  if (settings.state == in_force) ::tcsetattr(settings.fd, TCSANOW, &settings.saved);
  publish();
  settings.state = free_slot;
}

void cursor_hidden(int fd) {
  install(true);
  cursor.fd = fd;
  publish();
  cursor.state = in_force;
}

void cursor_shown() { cursor.state = free_slot; }

void hold(held_output& output, bool terminal) {
  install(terminal);
  publish();
  held = &output;
}

void release(held_output& output) {
  if (held == &output) held = nullptr;
}

void write_held(held_output& output) {
  if (output.length == 0) return;
  writing_held = 1;
  publish();
  const char* bytes = output.bytes;
  std::size_t left = static_cast<std::size_t>(output.length);
  while (left > 0) {
    const ssize_t done = ::write(output.fd, bytes, left);
    if (done > 0) {
      bytes += done;
      left -= static_cast<std::size_t>(done);
    } else if (done == 0 || errno != EINTR || deferred_signal) {
      // Nowhere to write (a closed pipe, a full disk), or the run ends.
      break;
    }
    if (deferred_signal) break;
  }
  output.length = 0;
  publish();
  writing_held = 0;
  publish();
  if (const int signal_number = deferred_signal) {
    give_back_everything();
    end_by(signal_number);
  }
}

void write_held_output() {
  if (held_output* output = held) write_held(*output);
}

int continuations() { return continued; }

bool in_background(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group > 0 && group != ::getpgrp();
}

}  // namespace pc::host::signals
