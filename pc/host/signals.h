// The signals that end or stop a run, and what the run gives back first.
//
// A run takes over a few things that must not outlive it, however it ends: the
// terminal's settings while the key prompt reads raw, the cursor that the
// display hides, and the bytes of a redirected standard output that are held
// until their line ends. Each is one slot of a fixed list here, taken by the
// code that takes the thing over and given back by that code in the ordinary
// course of the run.
//
// - TERM, HUP, QUIT and INT give back every slot that is taken (the settings,
//   the cursor, then the held bytes) and end the process as the signal would
//   have, so that a shell sees the status 128 + n.
// - TSTP gives back the terminal's slots (the settings and the cursor) and
//   stops the process. CONT takes them again when the run is in the
//   foreground of its terminal, or gives them back when it is not, so that a
//   run stopped by another signal leaves the terminal as it found it too.
//   Either way it counts a continuation: the display then draws the whole
//   screen again, since the terminal's contents are unknown.
//
// The handlers touch nothing but the slots, with async-signal-safe calls only
// (tcsetattr, tcgetpgrp, getpgrp, write, sigaction, sigprocmask, raise). A
// slot's data is in place before the slot counts as taken, so that a handler
// sees a whole slot or none.
#pragma once

#include <termios.h>

#include <csignal>

namespace pc::host::signals {

// Installs the handlers of the ending signals, once for the process, for
// each whose action is the default (one that is ignored stays ignored); with
// `terminal`, those of the stop and the continuation too, and SIGTTOU is then
// ignored: the run is never stopped for output to its terminal, where the
// display draws only in the foreground anyway. Taking a slot installs what
// it needs.
void install(bool terminal);

// --- The terminal's settings ----------------------------------------------------
// Sets `taken` on the terminal `fd` (first throwing away the input that waits
// there), keeping `saved` to give back.
void take_terminal_settings(int fd, const termios& saved, const termios& taken);
void give_back_terminal_settings();

// --- The cursor -------------------------------------------------------------------
// The display on the terminal `fd` hides the cursor (and sets colours): given
// back, any sequence a drawing was cut off in is cancelled, the colours are
// the normal ones and the cursor shows.
void cursor_hidden(int fd);
void cursor_shown();

// --- The held bytes of standard output -----------------------------------------
// `length` bytes from `bytes` wait to be written to `fd`. The owner adds bytes
// before it counts them, and writes and empties them through write_held().
struct held_output {
  int fd = -1;
  const char* bytes = nullptr;
  volatile std::sig_atomic_t length = 0;
};
// `terminal`: `fd` is a terminal, which a stop may hand to another program.
void hold(held_output& output, bool terminal);
void release(held_output& output);
// Writes what `output` holds, then empties it. An ending signal that comes
// meanwhile waits until it is done (or until a write it interrupted returns),
// so that no byte is written twice or lost; then the run ends.
void write_held(held_output& output);
// Writes what the process holds for standard output, if anything: before the
// run waits.
void write_held_output();

// How many times the process has been continued after a stop.
int continuations();

// Whether `fd` is a terminal whose foreground process group is another than
// this process's: a run there must not draw on it or read from it. A terminal
// that is not the controlling one has no such group and counts as foreground.
bool in_background(int fd);

}  // namespace pc::host::signals
